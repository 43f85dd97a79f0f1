// The running process: its own executable, and how it ends.
#pragma once

#include "result.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The target of /proc/self/exe: the executable file itself, never a link to it.
Result<std::string> current_exe();

// `file_name` in the directory of `path`, with one separator between them; nothing if `path`
// has no directory part.
std::optional<std::string> path_beside(const std::string& path, std::string_view file_name);

// Ends the process now with `status`, after flushing the C streams. No destructor or exit
// handler runs: GDBus and WebKit threads may still be running and must not race them.
[[noreturn]] void exit_now(int status);

// Prints `message` and a line feed on standard error, then exit_now(EXIT_FAILURE).
[[noreturn]] void die(std::string_view message);

} // namespace platform
