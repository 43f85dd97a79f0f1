// The pages built into the shell, served through its own URL scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* app_scheme = "orvel";
inline constexpr const char* app_origin = "orvel://localhost/";

struct Asset {
    std::string bytes;
    std::string content_type;
};

// The asset stored under `path` ("/index.html"), decompressed; nothing for any other path.
std::optional<Asset> find_asset(std::string_view path);

} // namespace platform
