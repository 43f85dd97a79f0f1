#include "blank_watch.h"

#include "boxed_ptr.h"
#include "window_of.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <memory>

namespace platform {
namespace {

// The first frame can come well over a second after the load on a loaded machine; blank for
// this long on screen, it is not coming.
constexpr guint check_interval_ms = 500;
constexpr int checks_before_blank = 20;

bool on_screen(GtkWidget* view) {
    GtkWindow* window = window_of(view);
    GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    return gtk_widget_get_mapped(view) && surface &&
           !(gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
}

// Drawn into an image, the view stays fully transparent until its web process has presented a
// frame; WebKit's own snapshot would repaint the page on the CPU and tell nothing.
bool has_drawn(GtkWidget* view) {
    const int width = gtk_widget_get_allocated_width(view);
    const int height = gtk_widget_get_allocated_height(view);
    if (width <= 0 || height <= 0)
        return false;
    const CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    {
        const CairoPtr cr(cairo_create(image.get()));
        gtk_widget_draw(view, cr.get());
    }
    cairo_surface_flush(image.get());
    const unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; y += 8) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + ptrdiff_t(y) * stride);
        for (int x = 0; x < width; x += 8)
            if (row[x] >> 24)
                return true;
    }
    return false;
}

} // namespace

BlankWatch::BlankWatch(WebKitWebView* view, std::function<void()> on_blank)
    : view_(view), on_blank_(std::move(on_blank)) {
}

BlankWatch::~BlankWatch() {
    stop();
}

void BlankWatch::watch() {
    visible_checks_ = 0;
    if (!source_)
        source_ = g_timeout_add(check_interval_ms, tick, this);
}

void BlankWatch::stop() {
    if (source_)
        g_source_remove(source_);
    source_ = 0;
    check_due_ = false;
}

gboolean BlankWatch::tick(gpointer data) {
    auto* self = static_cast<BlankWatch*>(data);
    GtkWidget* view = GTK_WIDGET(self->view_);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(view);
    if (!clock || !on_screen(view))
        return G_SOURCE_CONTINUE; // a hidden window is not drawn; that is no fault
    if (!self->clock_watched_) {
        self->clock_watched_ = true;
        self->connections_.connect(clock, "after-paint", G_CALLBACK(check));
    }
    self->check_due_ = true;
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    return G_SOURCE_CONTINUE;
}

void BlankWatch::check(GdkFrameClock*, gpointer data) {
    auto* self = static_cast<BlankWatch*>(data);
    if (!self->check_due_)
        return;
    self->check_due_ = false;
    if (has_drawn(GTK_WIDGET(self->view_))) {
        self->stop();
        return;
    }
    if (++self->visible_checks_ < checks_before_blank)
        return;
    self->stop();
    self->on_blank_();
}

} // namespace platform
