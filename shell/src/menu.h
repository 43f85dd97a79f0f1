// The application menu: "Orvel VT" > "Chat", "Setup and downloads".
#pragma once

#include "platform/app.h"

#include <string_view>

platform::Menu shell_menu();

// UI thread. Routes "chat" and "setup" to the engine's pages; any other id does nothing.
void handle_menu_event(const platform::App& app, const platform::MenuEvent& event);

// Sends the window "main" to the engine's base URL followed by `page_path`; nothing happens
// until the engine has reported ready.
void navigate_to_engine_page(const platform::App& app, std::string_view page_path);
