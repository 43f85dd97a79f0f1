#include "shortcuts.h"

#include "../embedded_content.h"
#include "../zoom_levels.h"
#include "find_bar.h"
#include "full_screen.h"
#include "window_of.h"

namespace platform {
namespace {

void zoom(WebKitWebView* view, int direction) {
    const double level = webkit_web_view_get_zoom_level(view);
    webkit_web_view_set_zoom_level(view, direction == 0 ? 1.0 : next_zoom_level(level, direction));
}

using Action = void (*)(GtkWindow*, WebKitWebView*);

struct Shortcut {
    guint key;
    Action action;
};

const Shortcut shortcuts[] = {
    {GDK_KEY_q,
     [](GtkWindow* window, WebKitWebView*) {
         gtk_window_close(window);
     }},
    {GDK_KEY_plus,
     [](GtkWindow*, WebKitWebView* view) {
         zoom(view, +1);
     }},
    {GDK_KEY_equal,
     [](GtkWindow*, WebKitWebView* view) {
         zoom(view, +1);
     }},
    {GDK_KEY_KP_Add,
     [](GtkWindow*, WebKitWebView* view) {
         zoom(view, +1);
     }},
    {GDK_KEY_minus,
     [](GtkWindow*, WebKitWebView* view) {
         zoom(view, -1);
     }},
    {GDK_KEY_KP_Subtract,
     [](GtkWindow*, WebKitWebView* view) {
         zoom(view, -1);
     }},
    {GDK_KEY_0,
     [](GtkWindow*, WebKitWebView* view) {
         zoom(view, 0);
     }},
    {GDK_KEY_KP_0,
     [](GtkWindow*, WebKitWebView* view) {
         zoom(view, 0);
     }},
};

// Loads the page shown again; the start page keeps what it says.
void reload(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && !g_str_has_prefix(uri, app_origin))
        webkit_web_view_reload(view);
}

void toggle_full_screen(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
    else
        gtk_window_fullscreen(window);
}

bool is_find_key(const GdkEventKey* event) {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    return modifiers == GDK_CONTROL_MASK && gdk_keyval_to_lower(event->keyval) == GDK_KEY_f;
}

struct Keys {
    WebKitWebView* view;
    GtkWidget* find_bar;
};

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer keys_data) {
    const auto* keys = static_cast<const Keys*>(keys_data);
    WebKitWebView* view = keys->view;
    // Ctrl+F goes to the page first: the find bar opens when WebKit hands the key back
    // unhandled (see on_key_unhandled), so a page that searches itself keeps it.
    if (is_find_key(event)) {
        if (gtk_window_get_focus(GTK_WINDOW(widget)) == GTK_WIDGET(view))
            return FALSE;
        find_in_page(keys->find_bar);
        return TRUE;
    }
    // Taken before the page sees the key, so no page can keep the user from leaving. Shift is
    // allowed: on many layouts "+" is a shifted key.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers == 0 && event->keyval == GDK_KEY_F11) {
        toggle_full_screen(GTK_WINDOW(widget));
        return TRUE;
    }
    if ((modifiers == 0 && event->keyval == GDK_KEY_F5) ||
        (modifiers == GDK_CONTROL_MASK && gdk_keyval_to_lower(event->keyval) == GDK_KEY_r)) {
        reload(view);
        return TRUE;
    }
    if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK)
        return FALSE;
    const guint key = gdk_keyval_to_lower(event->keyval);
    for (const auto& shortcut : shortcuts)
        if (shortcut.key == key) {
            shortcut.action(GTK_WINDOW(widget), view);
            return TRUE;
        }
    return FALSE;
}

// Runs only for keys the page did not take (no preventDefault): WebKit hands those back, and
// the view passes them on to its own handlers after its class's.
gboolean on_key_unhandled(GtkWidget* view, GdkEventKey* event, gpointer find_bar) {
    // A page that takes Escape (to close its own dialog, say) keeps it; a page's own full
    // screen is left by WebKit before the key comes back.
    if (event->keyval == GDK_KEY_Escape &&
        (event->state & gtk_accelerator_get_default_mod_mask()) == 0)
        return window_of(view) && leave_full_screen(window_of(view));
    if (!is_find_key(event))
        return FALSE;
    find_in_page(GTK_WIDGET(find_bar));
    return TRUE;
}

gboolean on_scroll(GtkWidget* view, GdkEventScroll* event, gpointer) {
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK)
        return FALSE;
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        dy = event->delta_y;
    if (dy != 0)
        zoom(WEBKIT_WEB_VIEW(view), dy < 0 ? +1 : -1);
    return TRUE;
}

} // namespace

void install_shortcuts(GtkWindow* window, WebKitWebView* view, GtkWidget* find_bar) {
    auto* keys = new Keys{view, find_bar};
    g_object_set_data_full(G_OBJECT(window), "shortcut-keys", keys,
                           [](gpointer keys) { delete static_cast<Keys*>(keys); });
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), keys);
    g_signal_connect_object(view, "key-press-event", G_CALLBACK(on_key_unhandled), find_bar,
                            G_CONNECT_AFTER);
    g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), nullptr);
}

} // namespace platform
