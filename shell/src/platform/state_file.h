// Small files of the user's state (window sizes, what the graphics allow), read whole and
// written whole.
#pragma once

#include <string>

namespace platform {

// The file's contents, or empty when it cannot be read.
std::string read_state_file(const std::string& path);

// Replaces the file as a whole (a temporary file renamed over it), creating its folder. False
// when that fails (read-only or full disk); the previous file is then left as it was.
bool write_state_file(const std::string& path, const std::string& contents);

} // namespace platform
