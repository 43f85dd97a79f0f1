// The choice of the engine URL from a readiness payload, checked against a full JSON document
// reading: the string member `url` of a top-level object, else the default. Then the chosen URL
// goes through the URL parser and the base URL composition.
#include "readiness.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const std::string chosen = choose_engine_url(payload);

    std::string expected(default_engine_url);
    const auto document = nlohmann::json::parse(payload, nullptr, false);
    if (!document.is_discarded() && document.is_object()) {
        const auto member = document.find("url");
        if (member != document.end() && member->is_string())
            expected = member->get<std::string>();
    }
    if (chosen != expected)
        std::abort();

    if (const auto url = url::parse(chosen)) {
        const std::string base = engine_base_url(url->port);
        // The text keeps the port as given ("…:80/" included), so compare what it names.
        const auto parsed_base = url::parse(base);
        const std::uint16_t port = url->port.value_or(default_engine_port);
        if (!parsed_base || !base.starts_with("http://127.0.0.1:") || !base.ends_with("/") ||
            parsed_base->scheme != "http" || parsed_base->hostname() != "127.0.0.1" ||
            parsed_base->port.value_or(80) != port || parsed_base->pathname() != "/")
            std::abort();
    }
    return 0;
}
