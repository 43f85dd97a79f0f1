// What the window shows when its web process cannot run at all: a native message, since a web
// page would need that same process.
#pragma once

#include <gtk/gtk.h>

namespace platform {

// A status page in GNOME's manner: an icon, a title and what the user can try.
GtkWidget* web_process_failure_new();

} // namespace platform
