#!/usr/bin/python3
"""GNOME's session manager, as far as a registered client sees it, for the end-to-end tests.

  fake_session_manager.py

Owns org.gnome.SessionManager and answers RegisterClient with a client object. A line "end"
on its standard input ends the session as a logout does: QueryEndSession to every client, then,
once each has answered with EndSessionResponse, EndSession, and again waits for the answers.
Prints "ready" once the name is owned, "client id ID" and "registered APP_ID" for each client,
and "answered QUERY|END APP_ID IS_OK" for each answer.
"""
import sys
import threading

from gi.repository import Gio, GLib

MANAGER = """<node><interface name="org.gnome.SessionManager">
  <method name="RegisterClient"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="o" direction="out"/></method>
</interface></node>"""
CLIENT = """<node><interface name="org.gnome.SessionManager.ClientPrivate">
  <method name="EndSessionResponse"><arg type="b" direction="in"/>
    <arg type="s" direction="in"/></method>
  <signal name="QueryEndSession"><arg type="u"/></signal>
  <signal name="EndSession"><arg type="u"/></signal>
  <signal name="Stop"/>
</interface></node>"""
INTERFACE = "org.gnome.SessionManager.ClientPrivate"


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    clients = {}  # object path: app id
    phase = {"name": None, "waiting": set()}

    def client_call(connection, sender, path, name, method, parameters, invocation):
        is_ok, _reason = parameters.unpack()
        print(f"answered {phase['name']} {clients[path]} {str(is_ok).lower()}", flush=True)
        invocation.return_value(None)
        phase["waiting"].discard(path)
        if phase["name"] == "QUERY" and not phase["waiting"]:
            phase["name"] = "END"
            phase["waiting"] = set(clients)
            emit("EndSession")

    def manager_call(connection, sender, path, name, method, parameters, invocation):
        app_id, startup_id = parameters.unpack()
        client = f"/org/gnome/SessionManager/Client{len(clients) + 1}"
        bus.register_object(client, Gio.DBusNodeInfo.new_for_xml(CLIENT).interfaces[0],
                            client_call, None, None)
        clients[client] = app_id
        print(f"client id {startup_id or '-'}", flush=True)
        print(f"registered {app_id}", flush=True)
        invocation.return_value(GLib.Variant("(o)", (client,)))

    def emit(signal):
        for client in clients:
            bus.emit_signal(None, client, INTERFACE, signal, GLib.Variant("(u)", (0,)))

    bus.register_object("/org/gnome/SessionManager",
                        Gio.DBusNodeInfo.new_for_xml(MANAGER).interfaces[0], manager_call,
                        None, None)

    def end_session():
        phase["name"] = "QUERY"
        phase["waiting"] = set(clients)
        emit("QueryEndSession")
        return False

    def read_input():
        for line in sys.stdin:
            if line.strip() == "end":
                GLib.idle_add(end_session)
        GLib.idle_add(loop.quit)

    def acquired(*args):
        print("ready", flush=True)
        threading.Thread(target=read_input, daemon=True).start()

    Gio.bus_own_name_on_connection(bus, "org.gnome.SessionManager", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
