#include "navigation_policy.h"

#include "url.h"

#include <algorithm>

namespace url {

std::optional<Origin> origin_of(std::string_view text) {
    const auto parsed = parse(text);
    if (!parsed || !parsed->host || parsed->host->empty() || parsed->scheme == "file")
        return std::nullopt;
    return Origin{parsed->scheme, *parsed->host, parsed->port};
}

PageNavigation decide_page_navigation(const std::vector<Origin>& app_origins,
                                      std::string_view target) {
    const auto parsed = parse(target);
    if (!parsed)
        return PageNavigation::Drop;
    if (const auto origin = origin_of(target);
        origin && std::find(app_origins.begin(), app_origins.end(), *origin) != app_origins.end())
        return PageNavigation::Stay;
    const std::string& scheme = parsed->scheme;
    if (scheme == "mailto" || ((scheme == "http" || scheme == "https") && parsed->host))
        return PageNavigation::OpenExternally;
    return PageNavigation::Drop;
}

} // namespace url
