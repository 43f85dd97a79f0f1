// Noticing that a child process has ended, without reaping it: its process id stays its own,
// so a later signal to it can never reach another process.
#pragma once

#include <functional>
#include <sys/types.h>

namespace platform {

struct ChildExit {
    bool known = true;     // false when the system could not say how it ended
    bool signaled = false; // killed by a signal, else exited
    int code = 0;          // the exit status or the signal's number
};

// UI thread: calls `ended` on the default main context's loop once `pid` (a child of this
// process) has ended. Returns false if the system cannot watch it (kernels before 5.4, which
// lack waitid on a pidfd).
bool watch_child_exit(pid_t pid, std::function<void(const ChildExit&)> ended);

} // namespace platform
