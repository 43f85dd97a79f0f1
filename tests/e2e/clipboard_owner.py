#!/usr/bin/python3
"""Another application holding the clipboard, as image viewers, screenshot tools and editors do.

  clipboard_owner.py image   an image through gtk_clipboard_set_image (GTK serves PNG, JPEG and
                             the other formats it can write)
  clipboard_owner.py jpeg    JPEG bytes only, under image/jpeg
  clipboard_owner.py text    the text "plain words"

Prints "ready SHA256" (of the bytes served, or "-") once it owns the clipboard, then serves it
until stdin closes. The image is 7 by 5 pixels.
"""
import hashlib
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

mode = sys.argv[1]
pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 7, 5)
pixbuf.fill(0x3366ccff)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
digest = "-"

if mode == "image":
    clipboard.set_image(pixbuf)
elif mode == "text":
    clipboard.set_text("plain words", -1)
else:
    ok, jpeg = pixbuf.save_to_bufferv("jpeg", [], [])
    digest = hashlib.sha256(jpeg).hexdigest()
    owner = Gtk.Invisible()
    target = Gdk.Atom.intern("image/jpeg", False)

    def serve(widget, data, info, time):
        data.set(target, 8, jpeg)

    owner.connect("selection-get", serve)
    Gtk.selection_add_target(owner, Gdk.SELECTION_CLIPBOARD, target, 0)
    assert Gtk.selection_owner_set(owner, Gdk.SELECTION_CLIPBOARD, Gdk.CURRENT_TIME)


def ended(*_):
    Gtk.main_quit()
    return GLib.SOURCE_REMOVE


GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_IN,
                  ended)
print(f"ready {digest}", flush=True)
Gtk.main()
