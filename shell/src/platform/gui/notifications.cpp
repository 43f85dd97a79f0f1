#define G_LOG_DOMAIN "orvel-notifications"

#include "notifications.h"

#include "../gobject_ptr.h"
#include "boxed_ptr.h"
#include "notification_client.h"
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

// Origins as WebKit writes them ("http://127.0.0.1:8788"), so that one URL's matches another's.
struct Permissions {
    std::vector<std::string> granted;
    std::string expected; // or none
};

Permissions& permissions() {
    static Permissions permissions;
    return permissions;
}

std::string origin_text(const std::string& uri) {
    const WebKitSecurityOriginPtr origin(webkit_security_origin_new_for_uri(uri.c_str()));
    const GCharPtr text(webkit_security_origin_to_string(origin.get()));
    return text ? text.get() : uri;
}

void initialize_permissions(WebKitWebContext* context) {
    const Permissions& known = permissions();
    GList* allowed = nullptr;
    for (const auto& origin : known.granted)
        allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
    if (!known.expected.empty())
        allowed =
            g_list_prepend(allowed, webkit_security_origin_new_for_uri(known.expected.c_str()));
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// Sets the permissions new web processes start with.
void update_permissions() {
    static bool following = false;
    if (!std::exchange(following, true))
        // Each new web process asks for the permissions it starts with.
        g_signal_connect(web_context(), "initialize-notification-permissions",
                         G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
                             initialize_permissions(context);
                         }),
                         nullptr);
    initialize_permissions(web_context());
}

} // namespace

bool grant_notifications(const std::string& origin_uri) {
    Permissions& known = permissions();
    std::string origin = origin_text(origin_uri);
    const bool expected = origin == std::exchange(known.expected, {});
    known.granted.push_back(std::move(origin));
    update_permissions();
    return !expected;
}

void expect_notifications(const std::string& origin_uri) {
    permissions().expected = origin_text(origin_uri);
    update_permissions();
}

Notifications::Notifications(std::string identifier, Raise raise)
    : identifier_(std::move(identifier)), raise_(std::move(raise)) {
    // Lives as long as the GUI: its followers are never let go.
    follow_notification_signals({
        [this](std::uint32_t id, const std::string&) { clicked(id); },
        [this](std::uint32_t id, const std::string& token) { book_.token(id, token); },
        [this](std::uint32_t id) { let_go(book_.server_closed(id), true); },
    });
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
    binding->notifications->send(notification, binding->label);
    return TRUE; // shown here, not by WebKit
}

void Notifications::send(WebKitNotification* notification, const std::string& label) {
    const char* tag = webkit_notification_get_tag(notification);
    // A tag already on screen for this window: the server replaces that notification in place.
    const auto replacement = book_.replace(label, tag ? tag : "");
    let_go(replacement.replaced, false);
    connections_.connect(notification, "closed", G_CALLBACK(on_page_closed));
    book_.sending(notification);
    NotificationRequest request;
    request.replaces = replacement.id;
    request.summary = webkit_notification_get_title(notification);
    // A page's text is text: the client escapes it where the server reads markup.
    const char* body = webkit_notification_get_body(notification);
    request.body = body ? body : "";
    request.actions = {{"default", "Open"}}; // a click on the notification itself
    std::shared_ptr<WebKitNotification> held = ref(notification);
    send_notification(identifier_, std::move(request),
                      [this, held, label](std::optional<std::uint32_t> id) {
                          if (id) {
                              notified(held.get(), label, *id);
                              return;
                          }
                          // No server: the page learns its notification is gone.
                          book_.not_shown(held.get());
                          connections_.disconnect(held.get());
                          webkit_notification_close(held.get());
                      });
}

void Notifications::notified(WebKitNotification* notification, const std::string& label,
                             std::uint32_t id) {
    const char* tag = webkit_notification_get_tag(notification);
    const auto shown = book_.shown(id, notification, label, tag ? tag : "");
    if (!shown.keep) { // closed by the page before the server answered
        close_notification(id);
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
    connections_.disconnect(notification.get());
    if (tell_page)
        webkit_notification_close(notification.get());
}

void Notifications::on_page_closed(WebKitNotification* notification, gpointer data) {
    auto* self = static_cast<Notifications*>(data);
    const std::uint32_t closed = self->book_.page_closed(notification);
    self->connections_.disconnect(notification);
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
                close_notification(closing->id);
            return G_SOURCE_REMOVE;
        },
        new Closing{self, closed}, [](gpointer c) { delete static_cast<Closing*>(c); });
}

void Notifications::clicked(std::uint32_t id) {
    const auto click = book_.clicked(id);
    auto held = click ? held_.find(click->page) : held_.end();
    if (held == held_.end())
        return;
    raise_(click->label, click->token);
    webkit_notification_clicked(held->second.get());
}

} // namespace platform
