// A window's size, maximised state and zoom, applied when it opens and saved soon after each
// change, so the next run comes back as the user left it even after a crash or a power cut.
#pragma once

#include "../gui.h"
#include "../window_state.h"
#include "connections.h"

#include <gtk/gtk.h>
#include <string>

namespace platform {

class KeptWindowState {
public:
    // Applies the saved size to the window, which is not mapped yet, and follows its changes.
    KeptWindowState(GtkWindow* window, const WindowSettings& settings);
    KeptWindowState(const KeptWindowState&) = delete;
    KeptWindowState& operator=(const KeptWindowState&) = delete;
    ~KeptWindowState();

    // The window's web view, which comes after its first frame: takes the saved zoom and
    // follows it. Through its "zoom-level" property: this module does not link WebKit.
    void follow_zoom(GtkWidget* view);
    // Writes what the window is now; a failure (read-only home, full disk) is let go.
    void save() const;

private:
    static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_zoom(GObject*, GParamSpec*, gpointer self);
    // Saves a moment after the first of a run of changes (a resize drag sends hundreds).
    void save_soon();

    GtkWindow* window_;
    GtkWidget* view_ = nullptr;
    std::string label_;
    std::string path_;
    WindowState state_; // the last size while neither maximised nor tiled
    guint pending_save_ = 0;
    Connections connections_{this};
};

} // namespace platform
