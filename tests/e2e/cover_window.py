#!/usr/bin/python3
"""A plain GTK window titled "Cover", for tests that need another window on top."""
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Cover")
window.set_default_size(1280, 800)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
