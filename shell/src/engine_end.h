// What the user is told when the engine or the page dies after start-up.
#pragma once

#include "platform/app.h"
#include "platform/exit_watch.h"

#include <string>

inline constexpr std::string_view page_lost_message =
    "The page stopped working several times. Choose Chat or Setup and downloads in the "
    "Orvel VT menu to load it again.";

// "Orvel VT's engine stopped (exit status 3). ..." or "(killed by signal 9)", or without
// either when how it ended is not known.
std::string engine_stopped_message(const platform::ChildExit& exit);

// UI thread, when the engine has ended while the shell runs. Once its page is open, the
// window goes back to the start page with the message, which the menu shows from then on; the
// engine is not started again. Before that, the readiness watcher tells the user.
void handle_engine_exit(const platform::App& app, const platform::ChildExit& exit);

// UI thread, for the readiness watcher: sends the window "main" to the engine's `url`, unless
// the engine has ended already, which the start page then says.
void open_engine_page(const platform::App& app, const std::string& url);

// UI thread: the window's page kept dying and the window is back on its start page.
void handle_page_lost(const platform::App& app, const std::string& label);

// The start page in the window "main", with `message` in its message slot.
void show_on_start_page(const platform::App& app, std::string_view message);
