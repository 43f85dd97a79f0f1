// The window's keys: Ctrl+Q closes it as the window manager would; Ctrl+plus, Ctrl+minus,
// Ctrl+0 and Ctrl+scroll zoom the page (for this run only: the shell writes no files).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {

void install_shortcuts(GtkWindow* window, WebKitWebView* view);

} // namespace platform
