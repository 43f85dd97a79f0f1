// The URL parser on arbitrary bytes: it must not crash, hang or read out of bounds, and a URL
// it serialises must parse back to the same serialisation.
#include "platform/url/url.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto url = url::parse(input);
    if (!url)
        return 0;
    const std::string href = url->href();
    const auto again = url::parse(href);
    if (!again || again->href() != href)
        std::abort();
    return 0;
}
