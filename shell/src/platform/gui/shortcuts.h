// The window's keys: Ctrl+Q closes it as the window manager would; Ctrl+plus, Ctrl+minus,
// Ctrl+0 and Ctrl+scroll zoom the page (kept with the window's state); F5 and Ctrl+R load the
// engine's page again; F11 turns full screen on and off, and an Escape the page does not take
// leaves it; Ctrl+F opens `find_bar`, unless the page takes the key itself.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {

void install_shortcuts(GtkWindow* window, WebKitWebView* view, GtkWidget* find_bar);

} // namespace platform
