#!/usr/bin/python3
"""Floods the running shell with ExecuteCallback calls, for the end-to-end tests.

  busflood.py COUNT [ARGV_BYTES]

Sends COUNT calls from one connection, keeping up to 1,000 in flight, each with a one-element
argv of ARGV_BYTES bytes (default 8); prints "sent N" after every 10,000 and "done N ERRORS"
at the end. Uses the session bus of its environment.
"""
import sys

from gi.repository import Gio, GLib

NAME = "ai.orvel.vt.SingleInstance"
PATH = "/ai/orvel/vt/SingleInstance"


def main():
    count = int(sys.argv[1])
    argv = ["x" * int(sys.argv[2]) if len(sys.argv) > 2 else "argument"]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    state = {"sent": 0, "answered": 0, "errors": 0}

    def answered(connection, result):
        try:
            connection.call_finish(result)
        except GLib.Error:
            state["errors"] += 1
        state["answered"] += 1
        send()
        if state["answered"] == count:
            loop.quit()

    def send():
        while state["sent"] < count and state["sent"] - state["answered"] < 1000:
            bus.call(NAME, PATH, "org.SingleInstance.DBus", "ExecuteCallback",
                     GLib.Variant("(ass)", (argv, "/")), None, Gio.DBusCallFlags.NONE, 60000,
                     None, answered)
            state["sent"] += 1
            if state["sent"] % 10000 == 0:
                print(f"sent {state['sent']}", flush=True)

    send()
    loop.run()
    print(f"done {state['answered']} {state['errors']}", flush=True)


if __name__ == "__main__":
    main()
