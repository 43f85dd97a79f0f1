// Writes a failure message into the start page's message slot, as plain text.
#pragma once

#include "platform/app.h"

#include <string>
#include <string_view>

inline constexpr std::string_view engine_start_failed_prefix =
    "Could not start Orvel VT's engine: ";

// The engine's logs folder under the user's data folder (`data_dir`, XDG_DATA_HOME's), written
// with "~" where it lies under `home`: "~/.local/share/OrvelVT/logs".
std::string engine_logs_folder(std::string_view data_dir, std::string_view home);

// "Orvel VT's engine did not start. Open the logs folder in your user <folder> and send
// orvel.log.", naming the folder where this user's engine writes its log.
std::string engine_not_started_message(std::string_view logs_folder);
// The same for this user, from the environment.
std::string engine_not_started_message();

// The message as a JSON string literal, escaping only what JSON requires.
std::string json_string_literal(std::string_view text);

// "document.getElementById('e').textContent = <literal>;"
std::string start_error_script(std::string_view message);

// Any thread. Returns without waiting; without a window "main" it does nothing.
void show_start_error(const platform::App& app, std::string_view message);
