// The desktop's notification server, as org.freedesktop.Notifications names it.
#pragma once

namespace platform::notification_server {

inline constexpr const char* name = "org.freedesktop.Notifications";
inline constexpr const char* path = "/org/freedesktop/Notifications";
inline constexpr const char* interface = "org.freedesktop.Notifications";

} // namespace platform::notification_server
