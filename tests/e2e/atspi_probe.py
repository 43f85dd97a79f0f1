#!/usr/bin/python3
"""Reads (or acts on) one process's accessibility tree, for the end-to-end tests.

  atspi_probe.py dump PID            JSON list of nodes: role, name, attributes, path, text, depth
  atspi_probe.py dialogs PID         the same for the application's windows but the first (its
                                     dialogs), without waiting on a page busy behind them
  atspi_probe.py activate PID NAME   performs the first action of the menu item named NAME
  atspi_probe.py press PID NAME      performs the first action of the push button named NAME
  atspi_probe.py fill PID TEXT       replaces the text of the first editable text field
  atspi_probe.py events SECONDS      prints "listening", then for SECONDS one JSON line per
                                     children-added, announcement or gained-focus event of any
                                     application

Runs in its own process so that each test's private session bus is the one it talks to.
"""
import json
import sys

import pyatspi


def role_name(node):
    """The role's name as at-spi2-core 2.46 gives it: 2.56 calls a push button "button"."""
    if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
        return "push button"
    return node.getRoleName()


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node, depth
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def dialogs_first(app):
    """The application's nodes, its later windows (dialogs) before its first: a page blocked
    behind a modal dialog answers nothing, and is reached last."""
    try:
        count = app.childCount
    except Exception:
        return
    yield app, 0
    for i in reversed(range(count)):
        try:
            yield from walk(app.getChildAtIndex(i), 1)
        except Exception:
            continue


def describe(node, depth):
    entry = {"depth": depth}
    try:
        entry["role"] = role_name(node)
        entry["name"] = node.name
        entry["attributes"] = dict(a.split(":", 1) for a in node.getAttributes() if ":" in a)
        entry["path"] = node.path  # the object's own: a new document's nodes get new ones
    except Exception:
        pass
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        entry["extents"] = [extents.x, extents.y, extents.width, extents.height]
    except Exception:
        pass
    try:
        states = node.getState()
        entry["states"] = [name for name, state in (("editable", pyatspi.STATE_EDITABLE),
                                                    ("showing", pyatspi.STATE_SHOWING),
                                                    ("focused", pyatspi.STATE_FOCUSED))
                           if states.contains(state)]
    except Exception:
        pass
    try:
        text = node.queryText()
        entry["text"] = text.getText(0, -1)
    except Exception:
        pass
    return entry


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except Exception:
        return None


def record_events(seconds):
    from gi.repository import GLib

    def on_event(event):
        entry = {"type": event.type}
        try:
            entry["pid"] = event.host_application.get_process_id()
        except Exception:
            pass
        if event.type.startswith("object:children-changed:add") and event.any_data is not None:
            child = event.any_data
            try:
                entry["role"] = role_name(child)
                entry["attributes"] = dict(a.split(":", 1) for a in child.getAttributes()
                                           if ":" in a)
            except Exception:
                pass
            entry["text"] = text_of(child)
        elif event.type.startswith("object:announcement"):
            entry["text"] = str(event.any_data)
        elif event.type.startswith("object:state-changed:focused"):
            if not event.detail1:
                return
            try:
                entry["role"] = role_name(event.source)
                entry["name"] = event.source.name
            except Exception:
                pass
        print(json.dumps(entry), flush=True)

    pyatspi.Registry.registerEventListener(on_event, "object:children-changed",
                                           "object:announcement", "object:state-changed:focused")
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    print("listening", flush=True)
    pyatspi.Registry.start()
    return 0


def main():
    if sys.argv[1] == "events":
        return record_events(float(sys.argv[2]))
    command, pid = sys.argv[1], int(sys.argv[2])
    app = find_app(pid)
    if app is None:
        print("[]")
        return 0
    if command == "dump":
        print(json.dumps([describe(n, d) for n, d in walk(app)]))
        return 0
    if command == "dialogs":
        print(json.dumps([describe(n, d) for i in range(1, app.childCount)
                          for n, d in walk(app.getChildAtIndex(i), 1)]))
        return 0
    if command == "press":
        for node, _ in dialogs_first(app):
            try:
                if role_name(node) == "push button" and node.name == sys.argv[3] and \
                        node.getState().contains(pyatspi.STATE_SHOWING):
                    node.queryAction().doAction(0)
                    print("pressed")
                    return 0
            except Exception:
                continue
        print("not found")
        return 1
    if command == "fill":
        for node, _ in walk(app):
            try:
                if role_name(node) == "text" and \
                        node.getState().contains(pyatspi.STATE_EDITABLE) and \
                        node.getState().contains(pyatspi.STATE_SHOWING):
                    node.queryEditableText().setTextContents(sys.argv[3])
                    print("filled")
                    return 0
            except Exception:
                continue
        print("not found")
        return 1
    if command == "activate":
        for node, _ in walk(app):
            try:
                if role_name(node) == "menu item" and node.name == sys.argv[3]:
                    node.queryAction().doAction(0)
                    print("activated")
                    return 0
            except Exception:
                continue
        print("not found")
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main())
