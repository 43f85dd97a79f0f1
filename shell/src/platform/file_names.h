// File names the shell proposes to the user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest file name most Linux file systems take, in bytes.
inline constexpr size_t max_file_name_bytes = 255;

// `name` cut to at most `max_bytes` bytes, keeping its extension (the part from its last dot,
// when that is short enough to keep) and never cutting a UTF-8 character in two.
inline std::string shorten_file_name(std::string_view name,
                                     size_t max_bytes = max_file_name_bytes) {
    if (name.size() <= max_bytes)
        return std::string(name);
    const size_t dot = name.rfind('.');
    std::string_view extension =
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= max_bytes / 2
            ? name.substr(dot)
            : std::string_view{};
    std::string_view stem = name.substr(0, name.size() - extension.size());
    size_t keep = max_bytes - extension.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
        --keep; // stem[keep] continues a character: cut before that character starts
    return std::string(stem.substr(0, keep)) + std::string(extension);
}

} // namespace platform
