/*
 * Restores a window's size, maximized state and zoom from a file, then keeps that file up to date.
 * The constructor clamps the saved entry, or starts from the settings; the signal handlers then
 * call save_soon(), whose timer ends in save(). Size and maximized state are tracked in state_,
 * but the zoom is read from the view at each save, so state_.zoom stays the restored value.
 */
#include "kept_window_state.h"

#include "../state_file.h"

namespace platform {
namespace {

// The screen's work area the window will most likely open on; no limit when none is known.
WindowLimits limits_for(GtkWindow* window, const WindowSettings& settings) {
    WindowLimits limits{settings.min_width, settings.min_height, 0, 0};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not have a primary monitor; its first one then stands in.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        limits.max_width = area.width;
        limits.max_height = area.height;
    }
    return limits;
}

// How far behind the file may be; every write is a whole new file.
constexpr guint save_delay_ms = 500;

// In these states the size is not the user's own choice; keeping it would lose the one to return
// to.
constexpr GdkWindowState not_free_size = GdkWindowState(
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);

} // namespace

KeptWindowState::KeptWindowState(GtkWindow* window, const WindowSettings& settings)
    : window_(window), label_(settings.label), path_(window_state_path(g_get_prgname())),
      state_(WindowState{settings.width, settings.height, false, 1.0}) {
    if (auto saved = parse_window_state(read_state_file(path_), label_))
        state_ = clamp_window_state(*saved, limits_for(window, settings));
    // Set even when maximized, as the size to return to.
    gtk_window_set_default_size(window_, state_.width, state_.height);
    if (state_.maximized)
        gtk_window_maximize(window_);
    connections_.connect(window_, "size-allocate", G_CALLBACK(on_size_allocate));
    connections_.connect(window_, "window-state-event", G_CALLBACK(on_window_state));
    connections_.connect(window_, "delete-event", G_CALLBACK(on_delete));
}

void KeptWindowState::follow_zoom(GtkWidget* view) {
    view_ = view;
    // Applied before the signal is connected, so restoring the zoom schedules no save.
    if (state_.zoom != 1.0)
        g_object_set(view_, "zoom-level", state_.zoom, nullptr);
    connections_.connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom));
}

KeptWindowState::~KeptWindowState() {
    if (pending_save_)
        g_source_remove(pending_save_);
}

void KeptWindowState::save_soon() {
    // A running timer is not restarted: changes at 0, 200 and 400 ms share one save at 500 ms, and
    // a long resize is still saved along the way.
    if (pending_save_)
        return;
    pending_save_ = g_timeout_add(
        save_delay_ms,
        [](gpointer data) {
            auto* self = static_cast<KeptWindowState*>(data);
            self->pending_save_ = 0;
            self->save();
            return G_SOURCE_REMOVE;
        },
        this);
}

void KeptWindowState::save() const {
    WindowState now = state_;
    if (view_)
        g_object_get(view_, "zoom-level", &now.zoom, nullptr);
    const std::string before = read_state_file(path_);
    // A label without an entry differs from any state, so it is written. A failed write is
    // dropped; the next save compares with the file again.
    if (parse_window_state(before, label_) != now)
        (void)write_state_file(path_, serialise_window_state(before, label_, now));
}

void KeptWindowState::on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
    auto* self = static_cast<KeptWindowState*>(data);
    GdkWindow* surface = gtk_widget_get_window(widget);
    if (!surface || (gdk_window_get_state(surface) & not_free_size))
        return;
    // The allocation can include client-side decorations; this is the size that
    // gtk_window_set_default_size() takes back.
    gtk_window_get_size(self->window_, &self->state_.width, &self->state_.height);
    self->save_soon();
}

gboolean KeptWindowState::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<KeptWindowState*>(data);
    self->state_.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    self->save_soon();
    return FALSE;
}

void KeptWindowState::on_zoom(GObject*, GParamSpec*, gpointer data) {
    static_cast<KeptWindowState*>(data)->save_soon();
}

gboolean KeptWindowState::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    // Saved at once, since the destructor drops a waiting save.
    static_cast<const KeptWindowState*>(data)->save();
    return FALSE; // the window closes as it would
}

} // namespace platform
