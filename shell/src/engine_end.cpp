/*
 * Turns the end of the engine, or the loss of its page, into a message for the window "main". The
 * `message` and `page_opened` fields of EngineEnd settle which came first, the engine's exit or
 * the opening of its page: whichever of handle_engine_exit and open_engine_page runs second shows
 * the message. Neither takes a lock, so both must stay on the UI thread.
 */
#include "engine_end.h"

#include "start_error.h"
#include "state.h"

#include <string>

std::string engine_stopped_message(const platform::ChildExit& exit) {
    constexpr std::string_view advice = " Close this window and open Orvel VT again to restart it.";
    if (!exit.known)
        return "Orvel VT's engine stopped." + std::string(advice);
    const std::string how = exit.signaled ? "killed by signal " + std::to_string(exit.code)
                                          : "exit status " + std::to_string(exit.code);
    return "Orvel VT's engine stopped (" + how + ")." + std::string(advice);
}

// Does nothing once the window is closed. The start page is requested before the script, which
// fills in that page's message.
void show_on_start_page(const platform::App& app, std::string_view message) {
    auto window = app.get_window("main");
    if (!window)
        return;
    (void)window->show_start_page();
    (void)window->evaluate_script(start_error_script(message));
}

void handle_engine_exit(const platform::App& app, const platform::ChildExit& exit) {
    auto& ended = app.state<EngineEnd>();
    // Stored even when nothing is shown yet, because open_engine_page and the menu look for it
    // later.
    ended.message = engine_stopped_message(exit);
    // Before its page was opened, the readiness watcher tells: the not-started message, or
    // this one when a readiness report is still on its way.
    if (ended.page_opened)
        show_on_start_page(app, *ended.message);
}

void open_engine_page(const platform::App& app, const std::string& url) {
    auto& ended = app.state<EngineEnd>();
    if (ended.message) {
        show_on_start_page(app, *ended.message);
        return;
    }
    ended.page_opened = true;
    if (auto window = app.get_window("main"))
        (void)window->navigate(url);
}

void handle_page_lost(const platform::App& app, const std::string& label) {
    if (label == "main")
        show_start_error(app, page_lost_message);
}
