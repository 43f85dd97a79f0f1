// The running process's own executable.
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

} // namespace platform
