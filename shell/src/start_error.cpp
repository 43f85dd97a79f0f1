#include "start_error.h"

std::string json_string_literal(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string literal;
    literal.reserve(text.size() + 2);
    literal += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': literal += "\\\""; break;
        case '\\': literal += "\\\\"; break;
        case '\b': literal += "\\b"; break;
        case '\t': literal += "\\t"; break;
        case '\n': literal += "\\n"; break;
        case '\f': literal += "\\f"; break;
        case '\r': literal += "\\r"; break;
        default:
            if (byte < 0x20) {
                literal += "\\u00";
                literal += hex[byte >> 4];
                literal += hex[byte & 0xF];
            } else {
                literal += c;
            }
        }
    }
    literal += '"';
    return literal;
}

std::string start_error_script(std::string_view message) {
    return "document.getElementById('e').textContent = " + json_string_literal(message) + ";";
}

void show_start_error(const platform::App& app, std::string_view message) {
    if (auto window = app.get_window("main"))
        (void)window->evaluate_script(start_error_script(message));
}
