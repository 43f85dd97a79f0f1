// What the window shows when no page can be shown: a native message, since a web page would
// need what failed.
#pragma once

#include <gtk/gtk.h>
#include <string>

namespace platform {

// A status page in GNOME's manner: an icon, a title and what the user can try.
GtkWidget* page_failure_new(const std::string& title, const std::string& body);

// The web process cannot run at all (it ended each time it started).
GtkWidget* web_process_failure_new();

} // namespace platform
