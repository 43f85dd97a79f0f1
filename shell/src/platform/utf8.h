// UTF-8 checks for bytes that come from outside: engine output and process arguments.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

} // namespace platform
