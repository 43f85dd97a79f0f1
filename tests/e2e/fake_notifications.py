#!/usr/bin/python3
"""A desktop notification server for the end-to-end tests, on the session bus of its
environment.

  fake_notifications.py LOG [CAPABILITY...]

Owns org.freedesktop.Notifications (advertising "actions", "body" and the CAPABILITYs given,
"body-markup" for instance); appends each Notify and CloseNotification call to LOG as
a JSON line. Commands on its standard input, one per line:
  click ID [TOKEN]   the user clicks notification ID: ActivationToken (when TOKEN is given),
                     ActionInvoked "default", then NotificationClosed (dismissed)
  dismiss ID         the user closes notification ID: NotificationClosed (dismissed)
  action ID NAME     the user picks the action NAME of notification ID: ActionInvoked
  malformed ID       a broken server: ActionInvoked, NotificationClosed and ActivationToken
                     for ID with the wrong argument types
Prints "ready" once the name is owned.
"""
import json
import sys
import threading

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"


def main():
    log_path = sys.argv[1]
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    state = {"next": 1}

    def log(entry):
        with open(log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def emit(signal, signature, values):
        bus.emit_signal(None, PATH, INTERFACE, signal, GLib.Variant(signature, values))

    def call(connection, sender, path, name, method, parameters, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            nid = replaces or state["next"]
            if not replaces:
                state["next"] += 1
            log({"call": "Notify", "id": nid, "app_name": app, "replaces_id": replaces,
                 "app_icon": icon, "summary": summary, "body": body, "actions": actions,
                 "hints": {k: str(v) for k, v in hints.items()}})
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = parameters.unpack()
            log({"call": "CloseNotification", "id": nid})
            invocation.return_value(None)
            emit("NotificationClosed", "(uu)", (nid, 3))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"] + sys.argv[2:],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tests", "1", "1.2")))

    bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)

    def command(line):
        words = line.split()
        nid = int(words[1])
        if words[0] == "action":
            emit("ActionInvoked", "(us)", (nid, words[2]))
            return False
        if words[0] == "malformed":
            emit("ActionInvoked", "(s)", (str(nid),))
            emit("ActionInvoked", "(uu)", (nid, 7))
            emit("NotificationClosed", "(su)", (str(nid), 2))
            emit("ActivationToken", "(u)", (nid,))
            return False
        if words[0] == "click":
            if len(words) > 2:
                emit("ActivationToken", "(us)", (nid, words[2]))
            emit("ActionInvoked", "(us)", (nid, "default"))
        emit("NotificationClosed", "(uu)", (nid, 2))
        return False

    def read_input():
        for line in sys.stdin:
            if line.strip():
                GLib.idle_add(command, line)
        GLib.idle_add(loop.quit)

    def acquired(*args):
        print("ready", flush=True)
        threading.Thread(target=read_input, daemon=True).start()

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE, acquired, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
