#!/usr/bin/python3
"""A file manager's window to drag files from: one 200x200 area at the screen's top-left whose
drag offers text/uri-list of the files named on the command line (or, with --text TEXT, only
that text). Prints "ready" once shown."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

text = sys.argv[2] if sys.argv[1:2] == ["--text"] else None
uris = [] if text is not None else [GLib.filename_to_uri(path, None) for path in sys.argv[1:]]
window = Gtk.Window(title="Files")
window.set_default_size(200, 200)
window.move(0, 0)
area = Gtk.EventBox()
area.add(Gtk.Label(label="files"))
window.add(area)
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
if text is None:
    area.drag_source_add_uri_targets()
else:
    area.drag_source_add_text_targets()


def give(widget, context, data, info, time):
    if text is None:
        data.set_uris(uris)
    else:
        data.set_text(text, -1)


area.connect("drag-data-get", give)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
