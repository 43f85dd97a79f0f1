// Sends and closes desktop notifications over D-Bus and passes the server's signals on to
// followers, without blocking. A send goes through three steps: get the session bus, learn whether
// the server reads markup, then call Notify, whose reply brings the id to the caller's callback.
// Each pending call owns a heap copy of its callback, which the reply handler takes back and
// frees. The markup answer, the followers and the subscribed flag are process-wide statics used
// without a lock, so calls and replies must stay on one thread.
#define G_LOG_DOMAIN "orvel-notifications"

#include "notification_client.h"

#include "../gobject_ptr.h"
#include "session_bus.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace platform {
namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* server_interface = "org.freedesktop.Notifications";

using Sent = std::function<void(std::optional<std::uint32_t>)>;

// Whether the server renders markup in bodies ("body-markup"): then text from a page or a
// file name is escaped for it; otherwise it goes as it is. Asked once it has answered, asked
// again after a failure (a server that starts later), and taken as "markup" while unknown,
// escaping being the safe side.
std::optional<bool>& known() {
    static std::optional<bool> markup;
    return markup;
}

// With a cached answer `then` runs before this returns, otherwise later from the main loop, so
// callers must work with either order. Two sends made before the first reply each ask the server,
// and each goes on with its own reply.
void with_body_markup(GDBusConnection* bus, std::function<void(bool markup)> then) {
    if (known()) {
        then(*known());
        return;
    }
    g_dbus_connection_call(
        bus, server_name, server_path, server_interface, "GetCapabilities", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back ownership of the copy allocated for this call, so it is freed on both
            // return paths.
            std::unique_ptr<std::function<void(bool)>> then(
                static_cast<std::function<void(bool)>*>(data));
            GErrorPtr error;
            const GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
            if (!reply) {
                g_debug("the notification server's capabilities are unknown: %s", error->message);
                (*then)(true);
                return;
            }
            GVariantIter* list = nullptr;
            g_variant_get(reply.get(), "(as)", &list);
            // g_variant_get allocates an iterator for "as", and this owner frees it.
            const GVariantIterPtr capabilities(list);
            bool markup = false;
            const char* capability = nullptr;
            // "&s" borrows each string from the reply, so nothing is freed per turn and the reply
            // must outlive the loop. A list of "actions" and "body-markup" gives true, an empty
            // list false.
            while (g_variant_iter_loop(capabilities.get(), "&s", &capability))
                markup = markup || std::strcmp(capability, "body-markup") == 0;
            known() = markup;
            (*then)(markup);
        },
        new std::function<void(bool)>(std::move(then)));
}

// The body for `text`, as the server reads it.
std::string notification_body(const char* text, bool markup) {
    if (!markup)
        return text ? text : "";
    // With markup, "Q&A" goes out as "Q&amp;A" and is displayed as written. A null text gives an
    // empty body either way.
    const GCharPtr escaped(g_markup_escape_text(text ? text : "", -1));
    return escaped.get();
}

std::vector<NotificationSignals>& followers() {
    static std::vector<NotificationSignals> all;
    return all;
}

void on_server_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                      GVariant* parameters, gpointer) {
    std::uint32_t id = 0;
    const char* text = nullptr;
    // Whatever the server sends is checked for its types before it is read.
    if (std::strcmp(signal, "ActivationToken") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        g_variant_get(parameters, "(u&s)", &id, &text);
        // A follower may leave out functions it has no use for, and calling an empty std::function
        // would throw. The text is borrowed from the signal and becomes a temporary string for the
        // call, so a follower that needs it later must copy it.
        for (const auto& follower : followers())
            if (follower.activation_token)
                follower.activation_token(id, text);
    } else if (std::strcmp(signal, "ActionInvoked") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        g_variant_get(parameters, "(u&s)", &id, &text);
        for (const auto& follower : followers())
            if (follower.action_invoked)
                follower.action_invoked(id, text);
    } else if (std::strcmp(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        // The null skips the second number, the reason for closing, which followers are not given.
        g_variant_get(parameters, "(uu)", &id, nullptr);
        for (const auto& follower : followers())
            if (follower.closed)
                follower.closed(id);
    }
}

// Once, on the bus the first notification goes to: the signals of what was sent come after.
void subscribe(GDBusConnection* bus) {
    static bool subscribed = false;
    // The exchange returns the old flag while setting it, so only the first call subscribes. No
    // signal name is given to the match, so the handler gets each signal of this interface and
    // ignores names it does not know.
    if (!std::exchange(subscribed, true))
        g_dbus_connection_signal_subscribe(bus, server_name, server_interface, nullptr, server_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_server_signal,
                                           nullptr, nullptr);
}

void notify(GDBusConnection* bus, const std::string& desktop_entry,
            const NotificationRequest& request, bool markup, Sent sent) {
    subscribe(bus);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The protocol takes one flat list in which keys and labels alternate: the pair "default",
    // "Open" becomes two strings in that order.
    for (const auto& [key, label] : request.actions) {
        g_variant_builder_add(&actions, "s", key.c_str());
        g_variant_builder_add(&actions, "s", label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop files the notification under the app that has this desktop entry.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry.c_str()));
    // An empty category leaves the hint out instead of sending an empty one.
    if (!request.category.empty())
        g_variant_builder_add(&hints, "{sv}", "category",
                              g_variant_new_string(request.category.c_str()));
    const char* app_name = g_get_application_name();
    const std::string body = notification_body(request.body.c_str(), markup);
    // g_variant_new consumes both builders, so neither is cleared here. A `replaces` of 0 asks for
    // a new notification, and the last -1 leaves the display time to the server.
    g_dbus_connection_call(
        bus, server_name, server_path, server_interface, "Notify",
        g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", request.replaces,
                      desktop_entry.c_str(), request.summary.c_str(), body.c_str(), &actions,
                      &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // The callback is called once on either path, then freed on return.
            const std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
            GErrorPtr error;
            const GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
            if (!reply) {
                g_debug("a notification was not shown: %s", error->message);
                (*sent)(std::nullopt);
                return;
            }
            std::uint32_t id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            (*sent)(id);
        },
        new Sent(std::move(sent)));
}

} // namespace

void send_notification(const std::string& desktop_entry, NotificationRequest request, Sent sent) {
    with_session_bus([desktop_entry, request = std::move(request),
                      sent = std::move(sent)](GDBusConnection* bus) mutable {
        if (!bus) {
            sent(std::nullopt);
            return;
        }
        // Copies are captured because the capabilities reply may come after this callback has
        // returned. The bus is a plain pointer, kept alive meanwhile by the pending call's own
        // reference.
        with_body_markup(bus, [bus, desktop_entry, request, sent](bool markup) {
            notify(bus, desktop_entry, request, markup, sent);
        });
    });
}

void close_notification(std::uint32_t id) {
    with_session_bus([id](GDBusConnection* bus) {
        // Closing must not start a server that is not running, as it would have nothing to close.
        // No reply handler is given, so a failure goes unnoticed.
        if (bus)
            g_dbus_connection_call(bus, server_name, server_path, server_interface,
                                   "CloseNotification", g_variant_new("(u)", id), nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    });
}

void follow_notification_signals(NotificationSignals follower) {
    // Followers are never removed, so what their functions capture must live as long as signals
    // can arrive. Do not add one from inside a follower's function: growing the vector would
    // invalidate the loop that is calling it.
    followers().push_back(std::move(follower));
}

} // namespace platform
