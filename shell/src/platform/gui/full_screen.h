// Full screen as GNOME's apps have it. However it is entered (F11, a page's request, the window
// manager), the menu bar goes, and a note at the top says how to leave, with a button that
// does: for a few seconds, and again whenever the pointer touches the top edge.
#pragma once

#include "connections.h"

#include <gtk/gtk.h>

namespace platform {

class FullScreen {
public:
    // Wraps `page_area` (not yet packed) in an overlay for the note: pack `widget()` instead.
    // `menu_bar` may be null.
    FullScreen(GtkWindow* window, GtkWidget* menu_bar, GtkWidget* page_area);
    ~FullScreen();
    FullScreen(const FullScreen&) = delete;
    FullScreen& operator=(const FullScreen&) = delete;

    GtkWidget* widget() const { return overlay_; }
    // Where the pointer's moves are watched for the top edge.
    void follow_pointer(GtkWidget* area);

private:
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean on_note_over(gpointer self);
    void show_note();

    GtkWindow* window_;
    GtkWidget* menu_bar_;
    GtkWidget* overlay_;
    GtkWidget* note_; // a revealer
    GtkWidget* leave_button_;
    bool full_ = false;
    guint note_timer_ = 0;
    Connections connections_{this};
};

// Leaves full screen for an Escape the page did not take; false when not in full screen.
bool leave_full_screen(GtkWindow* window);

} // namespace platform
