// The window a widget is in: what a dialog for it is transient for.
#pragma once

#include <gtk/gtk.h>

namespace platform {

// Null when the widget is in no window (a view being torn down) or is null itself.
inline GtkWindow* window_of(GtkWidget* widget) {
    GtkWidget* toplevel = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    return toplevel && gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel)
               ? GTK_WINDOW(toplevel)
               : nullptr;
}

} // namespace platform
