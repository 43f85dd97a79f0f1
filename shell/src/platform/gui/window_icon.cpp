#include "window_icon.h"

#include "../gobject_ptr.h"
#include "window_icon_rgba.h" // generated: every size of the icon set, as RGBA pixels

#include <gtk/gtk.h>

namespace platform {

void install_default_window_icon() {
    GList* icons = nullptr;
    for (const auto& image : window_icon_images) {
        // The pixels stay where they are, in the module's read-only data.
        const GBytesPtr pixels(g_bytes_new_static(image.rgba, gsize(image.size) * image.size * 4));
        icons = g_list_append(icons,
                              gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        image.size, image.size, image.size * 4));
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

} // namespace platform
