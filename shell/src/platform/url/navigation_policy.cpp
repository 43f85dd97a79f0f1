#include "navigation_policy.h"

#include "percent_encoding.h"
#include "url.h"

#include <algorithm>
#include <array>

namespace url {
namespace {

bool is_app_origin(const std::vector<Origin>& app_origins, std::string_view target) {
    const auto origin = origin_of(target);
    return origin &&
           std::find(app_origins.begin(), app_origins.end(), *origin) != app_origins.end();
}

// Content a page makes or embeds itself, which WebKit loads without the network or the system.
// Not about:blank: WebKit asks no response decision for it, so in the main frame nothing after
// this one would stop it from blanking the app; a frame that is to be blank starts so anyway.
bool is_page_content(const Url& target) {
    if (target.scheme == "data" || target.scheme == "blob")
        return true;
    return target.scheme == "about" && target.pathname() == "srcdoc";
}

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

} // namespace

std::optional<Origin> origin_of(std::string_view text) {
    const auto parsed = parse(text);
    if (!parsed)
        return std::nullopt;
    if (parsed->scheme == "blob") {
        // The URL Standard: the origin of the URL in the blob URL's path, for http and https.
        const auto inner = parse(parsed->pathname());
        if (!inner || (inner->scheme != "http" && inner->scheme != "https"))
            return std::nullopt;
        return origin_of(inner->href());
    }
    if (!parsed->host || parsed->host->empty() || parsed->scheme == "file")
        return std::nullopt;
    return Origin{parsed->scheme, *parsed->host, parsed->port};
}

PageNavigation decide_page_navigation(const std::vector<Origin>& app_origins,
                                      std::string_view target, bool user_gesture) {
    const auto parsed = parse(target);
    if (!parsed)
        return PageNavigation::Drop;
    if (is_app_origin(app_origins, target))
        return PageNavigation::Stay;
    const std::string& scheme = parsed->scheme;
    const bool web = (scheme == "http" || scheme == "https") && parsed->host;
    if ((web || scheme == "mailto") && user_gesture)
        return PageNavigation::OpenExternally;
    if (web || is_page_content(*parsed))
        return PageNavigation::Load;
    return PageNavigation::Drop;
}

bool may_show_in_window(const std::vector<Origin>& app_origins, std::string_view url) {
    return is_app_origin(app_origins, url);
}

std::string external_uri(std::string_view target) {
    const auto parsed = parse(target);
    if (!parsed || parsed->scheme != "mailto")
        return std::string(target);
    static constexpr std::array<std::string_view, 5> kept = {"to", "cc", "bcc", "subject", "body"};
    std::string fields;
    const std::string given = parsed->query.value_or("");
    std::string_view query = given;
    while (!query.empty()) {
        const size_t end = std::min(query.find('&'), query.size());
        const std::string_view field = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        const std::string name = lower_ascii(percent_decode(field.substr(0, field.find('='))));
        if (std::find(kept.begin(), kept.end(), name) == kept.end())
            continue;
        fields += fields.empty() ? "?" : "&";
        fields += field;
    }
    return "mailto:" + parsed->pathname() + fields;
}

} // namespace url
