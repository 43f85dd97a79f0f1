// Starting a child process on pipes, without copying this process's address space.
#pragma once

#include "result.h"
#include "unique_fd.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// A started child: its process id, the write end of its standard input and the read end of its
// standard output. Both ends are close-on-exec, so no other child inherits them.
struct SpawnedChild {
    pid_t pid = -1;
    UniqueFd stdin_write;
    UniqueFd stdout_read;
};

// Starts `program` with no arguments beyond its own path, this process's environment (without
// the variables named in `withheld`) and working directory, standard input and output on pipes and
// standard error on the null device. The child inherits no other descriptor, starts with default
// signal handling and nothing blocked, leads a process group of its own (a terminal's Ctrl+C
// reaches this process, which stops the child its own way), and is killed by the kernel when this
// process ends, however it ends. Main thread only (the kernel ties that signal to the calling
// thread's end); from another thread it fails. On failure no child exists and no descriptor is
// left open; the error is the operating system's.
Result<SpawnedChild> spawn_piped(const std::string& program,
                                 std::initializer_list<std::string_view> withheld = {});

} // namespace platform
