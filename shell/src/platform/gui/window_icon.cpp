#include "window_icon.h"

#include "../gobject_ptr.h"
#include "window_icon_rgba.h" // generated: the 32x32 RGBA picture

#include <gtk/gtk.h>

namespace platform {

void install_default_window_icon() {
    static_assert(sizeof(window_icon_rgba) == size_t(window_icon_size) * window_icon_size * 4);
    GBytes* pixels = g_bytes_new_static(window_icon_rgba, sizeof(window_icon_rgba));
    GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                         window_icon_size, window_icon_size,
                                                         window_icon_size * 4));
    g_bytes_unref(pixels);
    gtk_window_set_default_icon(icon.get());
}

} // namespace platform
