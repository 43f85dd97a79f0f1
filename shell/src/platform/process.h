// The running process's own executable.
#pragma once

#include "result.h"

#include <string>

namespace platform {

// The target of /proc/self/exe: the executable file itself, never a link to it.
Result<std::string> current_exe();

} // namespace platform
