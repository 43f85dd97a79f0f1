// Writes a failure message into the start page's message slot, as plain text.
#pragma once

#include "platform/app.h"

#include <string>
#include <string_view>

inline constexpr std::string_view engine_start_failed_prefix =
    "Could not start Orvel VT's engine: ";
inline constexpr std::string_view engine_not_started_message =
    "Orvel VT's engine did not start. Open the logs folder in your user "
    "AppData\\Local\\OrvelVT\\logs (Mac: ~/Library/Application Support/OrvelVT/logs) and send "
    "orvel.log.";

// The message as a JSON string literal, escaping only what JSON requires.
std::string json_string_literal(std::string_view text);

// "document.getElementById('e').textContent = <literal>;"
std::string start_error_script(std::string_view message);

// Any thread. Returns without waiting; without a window "main" it does nothing.
void show_start_error(const platform::App& app, std::string_view message);
