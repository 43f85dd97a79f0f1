// Where a navigation that a page starts may go: the app's own origins stay in the window, the
// web and mail go to the user's default handler when the user asked for them, and what a page
// may show in a frame of its own loads there, but never in place of the app.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url {

// A tuple origin. URLs without a host (data:, javascript:, about:, file:) have opaque origins,
// which are equal to nothing, so they are never the app's. A blob: URL has the origin of the
// URL inside it.
struct Origin {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port; // absent for the scheme's default port
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url);

enum class PageNavigation {
    Stay,           // the app's own origin: load it in the window
    Load,           // a page's own content elsewhere (another site without a user's click,
                    // data:, blob:, about:srcdoc): loads in a sub-frame as WebKit would; never
                    // opens a window, and never replaces the app in the window
    OpenExternally, // http, https or mailto elsewhere, from a user's gesture: hand it to the
                    // default handler
    Drop,           // anything else: never shown, never handed to the system
};

// WebKit does not say which frame a navigation is for; `user_gesture` is whether a click or a
// key (the user, not a script) started it.
PageNavigation decide_page_navigation(const std::vector<Origin>& app_origins,
                                      std::string_view target, bool user_gesture);

// Whether a document from `url` may replace what the window shows: only the app's own.
bool may_show_in_window(const std::vector<Origin>& app_origins, std::string_view url);

// What is handed to the default handler for `target`: a mailto: URL keeps its addresses and
// its to, cc, bcc, subject and body fields only (no attachments or other fields some mail
// programs honour); any other URL as it is.
std::string external_uri(std::string_view target);

} // namespace url
