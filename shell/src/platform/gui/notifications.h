// The pages' notifications, shown by the desktop's notification server under the app's name
// and icon, their text always as plain text. Clicking one raises its window and tells the page; the
// server and the page can each close it, and a second one with the same tag takes the place of the
// first.
#pragma once

#include "../gobject_ptr.h"
#include "../notification_book.h"
#include "connections.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <webkit2/webkit2.h>

namespace platform {

// Pages of `origin_uri`'s origin have the notification permission from their first load
// ("granted" before they ask), as an installed app's do; WebKit asks no more for them, and
// asks for no other origin that the shell would grant. WebKit hands a permission only to the
// web processes started after it: true when the running ones lack it, since it was not the
// one expected.
bool grant_notifications(const std::string& origin_uri);
// Web processes started from now on hold the permission for `origin_uri`'s origin too, ahead
// of its grant: a grant of any other origin withdraws it.
void expect_notifications(const std::string& origin_uri);

class Notifications {
public:
    // `raise` brings a window forward, with the activation token the server handed over (or
    // none).
    using Raise = std::function<void(const std::string& label, const std::string& token)>;
    Notifications(std::string identifier, Raise raise);
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    // Shows the notifications of `view`, the page of window `label`.
    void attach(WebKitWebView* view, const std::string& label);

private:
    static gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer self);
    static void on_page_closed(WebKitNotification* notification, gpointer self);
    void send(WebKitNotification* notification, const std::string& label);
    void clicked(std::uint32_t id);
    void notified(WebKitNotification* notification, const std::string& label, std::uint32_t id);
    // Lets a page notification go (telling its page it is closed, or not).
    void let_go(const void* page, bool tell_page);

    std::string identifier_;
    Raise raise_;
    NotificationBook book_;
    std::map<const void*, GObjectPtr<WebKitNotification>> held_; // those shown, by identity
    Connections connections_{this};
};

} // namespace platform
