/*
 * Lays a note over the page area that says how to leave full screen. on_state() follows the
 * window's state events, keeps full_ and swaps the menu bar for the note, while on_motion() brings
 * the note back from the top edge. Both go through show_note(), whose one timer ends in
 * on_note_over(). The button and leave_full_screen() only ask for the change; the state event does
 * the rest.
 */
#include "full_screen.h"

namespace platform {
namespace {

constexpr guint note_shown_ms = 3000;
constexpr double top_edge_px = 2;

// Before the window is realized it has no surface, which counts as not full screen.
bool is_full_screen(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
}

} // namespace

FullScreen::FullScreen(GtkWindow* window, GtkWidget* menu_bar, GtkWidget* page_area)
    : window_(window), menu_bar_(menu_bar), overlay_(gtk_overlay_new()), note_(gtk_revealer_new()) {
    gtk_container_add(GTK_CONTAINER(overlay_), page_area);

    // GNOME's in-app notification: a dark rounded box hanging from the top edge.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "app-notification");
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Press F11 or Esc to leave full screen"), FALSE,
                       FALSE, 0);
    GtkWidget* leave = gtk_button_new_with_label("Leave Full Screen");
    leave_button_ = leave;
    g_signal_connect_swapped(leave, "clicked", G_CALLBACK(gtk_window_unfullscreen), window_);
    gtk_box_pack_start(GTK_BOX(box), leave, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(note_), box);
    gtk_widget_set_halign(note_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(note_, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), note_);
    // The label and button are shown before the note is set to no-show-all: show_all() skips such
    // a widget, so in the other order they would stay hidden.
    gtk_widget_show_all(overlay_);
    gtk_widget_set_no_show_all(note_, TRUE); // hidden and out of the way until full screen
    gtk_widget_hide(note_);

    connections_.connect(window_, "window-state-event", G_CALLBACK(on_state));
}

void FullScreen::follow_pointer(GtkWidget* area) {
    connections_.connect(area, "motion-notify-event", G_CALLBACK(on_motion));
}

FullScreen::~FullScreen() {
    // The timer holds this object's address, so it must not outlive it.
    if (note_timer_)
        g_source_remove(note_timer_);
}

gboolean FullScreen::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<FullScreen*>(data);
    const bool full = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    // The event also reports other changes, such as maximizing or focus; without this test they
    // would start the note over.
    if (full == self->full_)
        return FALSE;
    self->full_ = full;
    if (self->menu_bar_)
        gtk_widget_set_visible(self->menu_bar_, !full);
    if (full) {
        self->show_note();
    } else {
        gtk_revealer_set_reveal_child(GTK_REVEALER(self->note_), FALSE);
        gtk_widget_hide(self->note_);
    }
    return FALSE;
}

gboolean FullScreen::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<FullScreen*>(data);
    if (self->full_ && event->y <= top_edge_px)
        self->show_note();
    return FALSE;
}

void FullScreen::show_note() {
    gtk_widget_show(note_);
    gtk_revealer_set_reveal_child(GTK_REVEALER(note_), TRUE);
    // Each call gives a fresh three seconds: shown at 0 s and again at 2 s, the note goes at 5 s.
    if (note_timer_)
        g_source_remove(note_timer_);
    note_timer_ = g_timeout_add(note_shown_ms, on_note_over, this);
}

gboolean FullScreen::on_note_over(gpointer data) {
    auto* self = static_cast<FullScreen*>(data);
    // Kept while the pointer is on its button, on the way to a click.
    if (gtk_widget_get_state_flags(self->leave_button_) & GTK_STATE_FLAG_PRELIGHT)
        return G_SOURCE_CONTINUE;
    // The source ends with this call, so its id is forgotten; show_note() or the destructor would
    // otherwise remove one that is gone.
    self->note_timer_ = 0;
    gtk_revealer_set_reveal_child(GTK_REVEALER(self->note_), FALSE);
    return G_SOURCE_REMOVE;
}

bool leave_full_screen(GtkWindow* window) {
    if (!is_full_screen(window))
        return false;
    gtk_window_unfullscreen(window);
    return true;
}

} // namespace platform
