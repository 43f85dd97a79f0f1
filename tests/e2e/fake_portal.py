#!/usr/bin/python3
"""A Settings portal for the end-to-end tests, on the session bus of its environment.

  fake_portal.py SCHEME

Owns org.freedesktop.portal.Desktop and answers org.freedesktop.portal.Settings.Read for
org.freedesktop.appearance color-scheme with SCHEME (0 no preference, 1 dark, 2 light), wrapped
in two variants as portals before version 2 do. Each line on its standard input is a new
SCHEME, announced with SettingChanged. Prints "ready" once the name is owned.
"""
import sys
import threading

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""
PATH = "/org/freedesktop/portal/desktop"


def main():
    state = {"scheme": int(sys.argv[1])}
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    interface = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def call(connection, sender, path, name, method, parameters, invocation):
        if tuple(parameters.unpack()) == ("org.freedesktop.appearance", "color-scheme"):
            inner = GLib.Variant("v", GLib.Variant("u", state["scheme"]))
            invocation.return_value(GLib.Variant("(v)", (inner,)))
        else:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "not found")

    def get_property(connection, sender, path, name, prop):
        return GLib.Variant("u", 1)

    bus.register_object(PATH, interface, call, get_property, None)

    def change(scheme):
        state["scheme"] = scheme
        bus.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                        GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                               GLib.Variant("u", scheme))))
        return False

    def read_input():
        for line in sys.stdin:
            GLib.idle_add(change, int(line))
        GLib.idle_add(loop.quit)

    def acquired(*args):
        print("ready", flush=True)
        threading.Thread(target=read_input, daemon=True).start()

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                                   Gio.BusNameOwnerFlags.NONE, acquired, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
