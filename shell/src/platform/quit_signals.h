// What a desktop program does when it is asked to leave by a signal.
#pragma once

#include <functional>

namespace platform {

// From now on SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C) call `quit` on the default
// main context's loop, each time one comes: once the loop runs, for one that came before it.
// Called once per process.
void quit_on_signals(std::function<void()> quit);

} // namespace platform
