#include "display_loss.h"

#include "../gobject_ptr.h"

#include <poll.h>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>
#endif

namespace platform {
namespace {

std::function<void()>& on_lost() {
    static std::function<void()> lost;
    return lost;
}

#ifdef GDK_WINDOWING_X11
void watch_x11(Display* display) {
    // Xlib calls the I/O error handler, then the exit handler. The first would be GDK's, which
    // ends the process; the second ends the run here, and returns only while a stop runs.
    XSetIOErrorHandler([](Display*) { return 0; });
    const XIOErrorExitHandler end_run = [](Display*, void*) {
        on_lost()();
    };
    XSetIOErrorExitHandler(display, end_run, nullptr);
}
#endif

#ifdef GDK_WINDOWING_WAYLAND
// The compositor's socket hung up. Checked ahead of GDK's own event source (higher priority,
// and in prepare as well as after polling): GLib neither prepares nor checks lower-priority
// sources once a higher one is ready, so GDK never reaches its _exit on the dead connection.
struct HangUpSource {
    GSource source;
    GPollFD poll;
};

bool hung_up(int fd) {
    pollfd probe{fd, 0, 0};
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR));
}

GSourceFuncs hang_up_funcs = {
    .prepare = [](GSource* source, gint* timeout) -> gboolean {
        *timeout = -1;
        return hung_up(reinterpret_cast<HangUpSource*>(source)->poll.fd);
    },
    .check = [](GSource* source) -> gboolean {
        return reinterpret_cast<HangUpSource*>(source)->poll.revents & (G_IO_HUP | G_IO_ERR);
    },
    .dispatch = [](GSource* source, GSourceFunc, gpointer) -> gboolean {
        on_lost()();
        // Still here: a stop is under way. Nothing more to watch.
        g_source_remove_poll(source, &reinterpret_cast<HangUpSource*>(source)->poll);
        return G_SOURCE_REMOVE;
    },
    .finalize = nullptr,
    .closure_callback = nullptr,
    .closure_marshal = nullptr,
};

void watch_wayland(wl_display* display) {
    // The main context keeps it for the run.
    const GSourcePtr source(g_source_new(&hang_up_funcs, sizeof(HangUpSource)));
    auto* hang_up = reinterpret_cast<HangUpSource*>(source.get());
    hang_up->poll = GPollFD{wl_display_get_fd(display), G_IO_HUP | G_IO_ERR, 0};
    g_source_add_poll(source.get(), &hang_up->poll);
    g_source_set_priority(source.get(), G_PRIORITY_HIGH);
    g_source_set_name(source.get(), "display hang-up");
    g_source_attach(source.get(), nullptr);
}
#endif

} // namespace

void watch_display_loss(GdkDisplay* display, std::function<void()> lost) {
    on_lost() = std::move(lost);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        watch_x11(gdk_x11_display_get_xdisplay(display));
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        watch_wayland(gdk_wayland_display_get_wl_display(display));
#endif
}

} // namespace platform
