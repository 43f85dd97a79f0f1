// The window's find bar: a search field over WebKit's find controller, with the next and
// previous match and how many there are.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {

// Hidden until find_in_page(); closing it (Escape, its close button) ends the search and
// gives the focus back to the page.
GtkWidget* find_bar_new(WebKitWebView* view);

// Opens the bar, or selects its text when it is open, with the focus in its field.
void find_in_page(GtkWidget* bar);

} // namespace platform
