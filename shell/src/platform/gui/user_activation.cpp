#include "user_activation.h"

#include <initializer_list>

namespace platform {
namespace {

// How long an activation lasts, as browsers' transient activation.
constexpr gint64 activation_lifetime_us = gint64{5} * G_USEC_PER_SEC;

struct Activation {
    gint64 at = 0; // monotonic time of the latest, unused activation; 0 when none
};

Activation& latest() {
    static Activation activation;
    return activation;
}

gboolean on_input(GtkWidget*, GdkEvent* event, gpointer) {
    bool activates = false;
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_END: activates = true; break;
    case GDK_KEY_PRESS:
        switch (event->key.keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
        case GDK_KEY_space:
        case GDK_KEY_KP_Space: activates = true; break;
        default: break;
        }
        break;
    default: break;
    }
    if (activates)
        note_user_activation();
    return FALSE; // the page gets the event as always
}

} // namespace

void follow_user_activation(GtkWidget* widget) {
    for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(widget, signal, G_CALLBACK(on_input), nullptr);
}

void note_user_activation() {
    latest().at = g_get_monotonic_time();
}

bool take_user_activation() {
    Activation& activation = latest();
    const bool fresh =
        activation.at != 0 && g_get_monotonic_time() - activation.at <= activation_lifetime_us;
    activation.at = 0;
    return fresh;
}

} // namespace platform
