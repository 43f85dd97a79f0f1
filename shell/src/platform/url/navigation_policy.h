// Where a navigation that a page starts may go: the app's own origins stay in the window, the
// web and mail go to the user's default handler, and anything else goes nowhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url {

// A tuple origin. URLs without a host (data:, javascript:, about:, file:) have opaque origins,
// which are equal to nothing, so they are never the app's.
struct Origin {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port; // absent for the scheme's default port
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url);

enum class PageNavigation {
    Stay,           // the app's own origin: load it in the window
    OpenExternally, // http, https or mailto elsewhere: hand it to the default handler
    Drop,           // anything else: never shown, never handed to the system
};

PageNavigation decide_page_navigation(const std::vector<Origin>& app_origins,
                                      std::string_view target);

} // namespace url
