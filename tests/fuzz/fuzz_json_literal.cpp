// The JSON string literal of the failure display: for valid UTF-8 it must read back as the very
// same text; for any bytes it must stay one literal (quotes and escapes balanced).
#include "platform/utf8.h"
#include "start_error.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string literal = json_string_literal(text);
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"')
        std::abort();
    if (!platform::is_valid_utf8(text))
        return 0;
    const auto back = nlohmann::json::parse(literal, nullptr, false);
    if (back.is_discarded() || !back.is_string() || back.get<std::string>() != text)
        std::abort();
    const std::string script = start_error_script(text);
    if (!script.starts_with("document.getElementById('e').textContent = \"") ||
        !script.ends_with("\";"))
        std::abort();
    return 0;
}
