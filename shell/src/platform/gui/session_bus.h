// The GUI's connection to the session bus, made without blocking the UI thread and kept for
// the whole run (signal subscriptions live on it).
#pragma once

#include <functional>
#include <gio/gio.h>

namespace platform {

// Runs `use` on the UI thread once the connection exists, with nullptr when there is none.
void with_session_bus(std::function<void(GDBusConnection*)> use);

} // namespace platform
