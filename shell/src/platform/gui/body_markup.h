// Whether the desktop's notification server renders markup in bodies ("body-markup"): then text
// from a page or a file name is escaped for it; otherwise it goes as it is. Both of the shell's
// notification senders ask here, so they agree.
#pragma once

#include <functional>
#include <gio/gio.h>
#include <string>

namespace platform {

// Calls `then` with the server's answer: asked once it has answered, asked again after a
// failure (a server that starts later), and taken as "markup" while unknown, escaping being
// the safe side.
void with_body_markup(GDBusConnection* bus, std::function<void(bool markup)> then);

// The notification body for `text`, as the server reads it.
std::string notification_body(const char* text, bool markup);

} // namespace platform
