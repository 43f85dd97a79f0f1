// The engine output framing, fed arbitrary bytes in arbitrary chunks: whatever the chunking,
// it must hand on exactly the payloads that a plain whole-buffer reading of the lines gives.
#include "platform/utf8.h"
#include "readiness.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> reference(std::string_view output) {
    std::vector<std::string> payloads;
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(readiness_marker)) {
            const auto payload = line.substr(readiness_marker.size());
            if (platform::is_valid_utf8(payload))
                payloads.emplace_back(payload);
        }
    }
    return payloads;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte seeds the chunk sizes; the rest is the engine's output.
    unsigned seed = data[0];
    const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> got;
    ReadinessScanner scanner([&](std::string payload) {
        got.push_back(std::move(payload));
        return true;
    });
    for (size_t at = 0; at < output.size();) {
        seed = seed * 1103515245u + 12345u;
        const size_t chunk = 1 + (seed >> 16) % 17;
        scanner.feed(output.substr(at, chunk));
        at += chunk;
    }
    scanner.finish();
    if (got != reference(output))
        std::abort();
    return 0;
}
