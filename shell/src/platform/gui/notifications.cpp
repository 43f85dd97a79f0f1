#define G_LOG_DOMAIN "orvel-notifications"

#include "notifications.h"

#include "../gobject_ptr.h"
#include "body_markup.h"
#include "notification_server.h"
#include "session_bus.h"
#include "web_data.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

// WebKit closes a tagged notification just before it shows the one that replaces it; the
// server's copy stays this long, so that the new one can take its place instead of piling up.
constexpr guint replacement_wait_ms = 100;

struct ViewBinding {
    Notifications* notifications;
    std::string label;
};

// A Notify call on its way: the page's notification is held until the server answers.
struct Sending {
    Notifications* notifications;
    GObjectPtr<WebKitNotification> notification;
    std::string label;
};

void close_on_server(std::uint32_t id) {
    with_session_bus([id](GDBusConnection* bus) {
        if (bus)
            g_dbus_connection_call(bus, notification_server::name, notification_server::path,
                                   notification_server::interface, "CloseNotification",
                                   g_variant_new("(u)", id), nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    });
}

std::vector<std::string>& granted_origins() {
    static std::vector<std::string> origins;
    return origins;
}

void initialize_permissions(WebKitWebContext* context) {
    GList* allowed = nullptr;
    for (const auto& origin : granted_origins())
        allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

} // namespace

void grant_notifications(const std::string& origin_uri) {
    static bool following = false;
    if (!std::exchange(following, true))
        // Each new web process asks for the permissions it starts with.
        g_signal_connect(web_context(), "initialize-notification-permissions",
                         G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
                             initialize_permissions(context);
                         }),
                         nullptr);
    granted_origins().push_back(origin_uri);
    initialize_permissions(web_context());
}

Notifications::Notifications(std::string identifier, Raise raise)
    : identifier_(std::move(identifier)), raise_(std::move(raise)) {
}

void Notifications::attach(WebKitWebView* view, const std::string& label) {
    g_signal_connect_data(
        view, "show-notification", G_CALLBACK(on_show), new ViewBinding{this, label},
        [](gpointer binding, GClosure*) { delete static_cast<ViewBinding*>(binding); },
        GConnectFlags(0));
}

gboolean Notifications::on_show(WebKitWebView*, WebKitNotification* notification,
                                gpointer binding_data) {
    const auto* binding = static_cast<ViewBinding*>(binding_data);
    Notifications* self = binding->notifications;
    std::shared_ptr<WebKitNotification> held = ref(notification);
    with_session_bus([self, label = binding->label, held](GDBusConnection* bus) {
        self->show(held.get(), label, bus);
    });
    return TRUE; // shown here, not by WebKit
}

void Notifications::show(WebKitNotification* notification, const std::string& label,
                         GDBusConnection* bus) {
    if (!bus) {
        webkit_notification_close(notification);
        return;
    }
    with_body_markup(bus, [this, held = std::shared_ptr<WebKitNotification>(ref(notification)),
                           label, bus](bool markup) { send(held.get(), label, bus, markup); });
}

void Notifications::send(WebKitNotification* notification, const std::string& label,
                         GDBusConnection* bus, bool markup) {
    if (!subscribed_) {
        subscribed_ = true;
        g_dbus_connection_signal_subscribe(
            bus, notification_server::name, notification_server::interface, nullptr,
            notification_server::path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_server_signal, this,
            nullptr);
    }
    const char* tag = webkit_notification_get_tag(notification);
    // A tag already on screen for this window: the server replaces that notification in place.
    const auto replacement = book_.replace(label, tag ? tag : "");
    let_go(replacement.replaced, false);
    g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), this);
    book_.sending(notification);

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default"); // a click on the notification itself
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop files the notification under the app that has this desktop entry.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(identifier_.c_str()));
    const char* name = g_get_application_name();
    // A page's text is text: where the server reads markup, "<b>" and "&amp;" are escaped
    // so that they show as the page wrote them.
    const std::string body = notification_body(webkit_notification_get_body(notification), markup);
    g_dbus_connection_call(
        bus, notification_server::name, notification_server::path, notification_server::interface,
        "Notify",
        g_variant_new("(susssasa{sv}i)", name ? name : "", replacement.id, identifier_.c_str(),
                      webkit_notification_get_title(notification), body.c_str(), &actions, &hints,
                      -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
            GErrorPtr error;
            const GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
            WebKitNotification* notification = sending->notification.get();
            if (!reply) { // no server: the page learns its notification is gone
                g_debug("the notification was not shown: %s", error->message);
                sending->notifications->book_.not_shown(notification);
                g_signal_handlers_disconnect_by_data(notification, sending->notifications);
                webkit_notification_close(notification);
                return;
            }
            std::uint32_t id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            sending->notifications->notified(notification, sending->label, id);
        },
        new Sending{this, ref(notification), label});
}

void Notifications::notified(WebKitNotification* notification, const std::string& label,
                             std::uint32_t id) {
    const char* tag = webkit_notification_get_tag(notification);
    const auto shown = book_.shown(id, notification, label, tag ? tag : "");
    if (!shown.keep) { // closed by the page before the server answered
        close_on_server(id);
        return;
    }
    let_go(shown.replaced, false);
    held_.emplace(notification, ref(notification));
}

void Notifications::let_go(const void* page, bool tell_page) {
    auto found = held_.find(page);
    if (found == held_.end())
        return;
    const GObjectPtr<WebKitNotification> notification = std::move(found->second);
    held_.erase(found);
    g_signal_handlers_disconnect_by_data(notification.get(), this);
    if (tell_page)
        webkit_notification_close(notification.get());
}

void Notifications::on_page_closed(WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<Notifications*>(data);
    const std::uint32_t closed = self->book_.page_closed(notification);
    g_signal_handlers_disconnect_by_data(notification, self);
    self->let_go(notification, false);
    if (closed == 0)
        return; // closed on the server once it answers
    struct Closing {
        Notifications* self;
        std::uint32_t id;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, replacement_wait_ms,
        +[](gpointer c) {
            const auto* closing = static_cast<Closing*>(c);
            if (closing->self->book_.still_closing(closing->id))
                close_on_server(closing->id);
            return G_SOURCE_REMOVE;
        },
        new Closing{self, closed}, [](gpointer c) { delete static_cast<Closing*>(c); });
}

void Notifications::on_server_signal(GDBusConnection*, const char*, const char*, const char*,
                                     const char* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<Notifications*>(data);
    std::uint32_t id = 0;
    const char* text = nullptr;
    if (std::strcmp(signal, "ActivationToken") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        g_variant_get(parameters, "(u&s)", &id, &text);
        self->book_.token(id, text);
    } else if (std::strcmp(signal, "ActionInvoked") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        g_variant_get(parameters, "(u&s)", &id, &text);
        const auto click = self->book_.clicked(id);
        auto held = click ? self->held_.find(click->page) : self->held_.end();
        if (held == self->held_.end())
            return;
        self->raise_(click->label, click->token);
        webkit_notification_clicked(held->second.get());
    } else if (std::strcmp(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        g_variant_get(parameters, "(uu)", &id, nullptr);
        self->let_go(self->book_.server_closed(id), true);
    }
}

} // namespace platform
