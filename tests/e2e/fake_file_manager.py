#!/usr/bin/python3
"""A file manager as far as org.freedesktop.FileManager1 goes, for the end-to-end tests.

  fake_file_manager.py LOG

Owns org.freedesktop.FileManager1 and appends each ShowItems call's URIs to LOG, one line a
call. Prints "ready" once the name is owned.
"""
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(connection, sender, path, name, method, parameters, invocation):
        uris, _startup_id = parameters.unpack()
        with open(sys.argv[1], "a") as log:
            log.write(" ".join(uris) + "\n")
        invocation.return_value(None)

    bus.register_object("/org/freedesktop/FileManager1",
                        Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.FileManager1",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: print("ready", flush=True), lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
