"""A stand-in for the systemd user manager on a test session bus, answering only whether a
unit exists. GNOME Shell asks it for the IBus unit at start-up; with no answer it forks to
start ibus-daemon itself and runs a JavaScript child-setup function in the forked child,
which can deadlock there on a lock another thread held at the fork (more often the busier
the machine), and GNOME Shell then never finishes starting. Told the unit exists, it forks
nothing. Prints "ready" once it owns its name."""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.systemd1"
PATH = "/org/freedesktop/systemd1"
UNITS = {"org.freedesktop.IBus.session.GNOME.service"}
INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node><interface name="org.freedesktop.systemd1.Manager">
  <method name="GetUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>""").interfaces[0]


def unit_path(unit):
    return PATH + "/unit/" + "".join(c if c.isalnum() else f"_{ord(c):02x}" for c in unit)


def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
    unit = parameters.unpack()[0]
    if method == "GetUnit" and unit in UNITS:
        invocation.return_value(GLib.Variant("(o)", (unit_path(unit),)))
    else:
        invocation.return_dbus_error("org.freedesktop.systemd1.NoSuchUnit",
                                     f"Unit {unit} not loaded.")


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object(PATH, INTERFACE, on_call)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired,
                                   lambda *_: sys.exit(1))
    loop.run()


if __name__ == "__main__":
    main()
