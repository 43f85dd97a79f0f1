// The shell's one client of the desktop's notification server (org.freedesktop.Notifications):
// one way to send, one subscription to its signals, read only once their types are checked.
// The pages' notifications and the download notice both go through it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct NotificationRequest {
    std::uint32_t replaces = 0;
    std::string summary;
    std::string body; // plain text: escaped here where the server reads markup
    std::vector<std::pair<std::string, std::string>> actions; // key, label
    std::string category;                                     // or none
};

// Sends `request` under the app's name and desktop entry `desktop_entry`; `sent` gets the
// server's id, or nothing when there is no bus or no server.
void send_notification(const std::string& desktop_entry, NotificationRequest request,
                       std::function<void(std::optional<std::uint32_t> id)> sent);

void close_notification(std::uint32_t id);

// What the server says of its notifications; every follower hears every id and keeps to its
// own.
struct NotificationSignals {
    std::function<void(std::uint32_t id, const std::string& action)> action_invoked;
    std::function<void(std::uint32_t id, const std::string& token)> activation_token;
    std::function<void(std::uint32_t id)> closed;
};
void follow_notification_signals(NotificationSignals follower);

} // namespace platform
