// The shell's application-wide state.
#pragma once

#include "platform/result.h"
#include "platform/unique_fd.h"

#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

// The running engine: its process id and the shell's end of its standard input. Filled once
// when the engine starts and emptied when the shell exits, each time under the lock, on the
// main thread.
struct EngineChild {
    pid_t pid = -1;
    platform::UniqueFd stdin_write;
};

struct Backend {
    std::mutex lock;
    std::optional<EngineChild> child;
};

// The engine's base URL, "http://127.0.0.1:<port>/", once it has reported ready. Written by the
// readiness watcher, copied by the menu; the lock is held only for the write or the copy.
struct BaseUrl {
    std::mutex lock;
    std::optional<std::string> text;
};

// How the engine's start went, from the moment it was started (before the window exists) until
// setup_shell acts on it: the engine's standard output for the readiness watcher, or why the
// engine could not be started. Only the UI thread touches it, and setup_shell takes it once.
struct EngineStart {
    std::optional<platform::Result<platform::UniqueFd>> outcome;
};

// Why the engine is gone, once it has ended (the menu shows this instead of the engine's
// pages), and whether its page has been opened. UI thread only.
struct EngineEnd {
    std::optional<std::string> message;
    bool page_opened = false;
};
