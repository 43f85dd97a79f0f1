// The conversion of process arguments for the bus: the result is always valid UTF-8, valid
// input passes unchanged, and converting twice changes nothing more.
#include "platform/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <glib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = platform::to_utf8_lossy(bytes);
    if (!platform::is_valid_utf8(text))
        std::abort();
    // GLib, which puts the text on the bus, must agree that it is UTF-8 (it refuses NUL).
    if (text.find('\0') == std::string::npos &&
        !g_utf8_validate(text.data(), gssize(text.size()), nullptr))
        std::abort();
    if (platform::is_valid_utf8(bytes) != (text == bytes))
        std::abort();
    if (platform::to_utf8_lossy(text) != text)
        std::abort();
    return 0;
}
