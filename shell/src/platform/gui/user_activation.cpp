/*
 * Keeps two separate records of what the user did. One is a single time stamp for the whole
 * process, set by input on the followed widgets and spent by the next take; the other is a short
 * list on each view, pairing decided navigations with their gesture flag. Neither has a lock, so
 * the calls belong on one thread.
 */
#include "user_activation.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>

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
    // A touch counts at its end, not at its start or moves; a double click's extra
    // GDK_2BUTTON_PRESS adds nothing.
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

constexpr const char* navigations_key = "orvel-navigations";
// Enough for a click's redirect chain and what a page's frames ask for meanwhile.
constexpr size_t kept_navigations = 16;

using Navigations = std::deque<std::pair<std::string, bool>>; // URI, the user's

Navigations& navigations_of(WebKitWebView* view) {
    auto* kept = static_cast<Navigations*>(g_object_get_data(G_OBJECT(view), navigations_key));
    if (!kept) {
        kept = new Navigations;
        // The view owns the list: GObject runs the deleter when the view goes.
        g_object_set_data_full(G_OBJECT(view), navigations_key, kept,
                               [](gpointer kept) { delete static_cast<Navigations*>(kept); });
    }
    return *kept;
}

} // namespace

void note_navigation(WebKitWebView* view, const char* uri, bool user_gesture) {
    Navigations& kept = navigations_of(view);
    // At 16 entries the next one pushes out the oldest, whose URI may then no longer be found.
    if (kept.size() == kept_navigations)
        kept.pop_front();
    kept.emplace_back(uri, user_gesture);
}

bool navigation_was_users(WebKitWebView* view, const char* uri) {
    const Navigations& kept = navigations_of(view);
    // Searched from the newest, so of two entries for one URI the later decides; a URI not found
    // gives false.
    auto latest = std::find_if(kept.rbegin(), kept.rend(),
                               [uri](const auto& navigation) { return navigation.first == uri; });
    return latest != kept.rend() && latest->second;
}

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
    // Cleared whether fresh or not: a click at 10 s taken at 14 s gives true, and a second take
    // false; first taken at 16 s, it is already stale.
    activation.at = 0;
    return fresh;
}

} // namespace platform
