/*
 * Builds the not-started message and delivers it to the start page as a script. The message is
 * embedded as a JSON string literal, so quotes or line breaks in it cannot end the script's string
 * early. The page receives it through textContent, which does not read it as markup.
 */
#include "start_error.h"

#include <glib.h>

std::string engine_logs_folder(std::string_view data_dir, std::string_view home) {
    std::string folder = std::string(data_dir) + "/OrvelVT/logs";
    // Lets "/home/u/" match like "/home/u". A home of "/" stays one character long and is not
    // abbreviated.
    while (home.size() > 1 && home.back() == '/')
        home.remove_suffix(1);
    // The slash check stops "/home/al" from matching "/home/alan/x".
    if (home.size() > 1 && folder.starts_with(home) && folder[home.size()] == '/')
        return "~" + folder.substr(home.size());
    return folder;
}

std::string engine_not_started_message(std::string_view logs_folder) {
    return "Orvel VT's engine did not start. Open the logs folder in your user " +
           std::string(logs_folder) + " and send orvel.log.";
}

std::string engine_not_started_message() {
    return engine_not_started_message(engine_logs_folder(g_get_user_data_dir(), g_get_home_dir()));
}

std::string json_string_literal(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string literal;
    literal.reserve(text.size() + 2);
    literal += '"';
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters below.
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
