#include "engine_end.h"

#include "start_error.h"
#include "state.h"

std::string engine_stopped_message(const platform::ChildExit& exit) {
    const std::string how = exit.signaled ? "killed by signal " + std::to_string(exit.code)
                                          : "exit status " + std::to_string(exit.code);
    return "Orvel VT's engine stopped (" + how +
           "). Close this window and open Orvel VT again to restart it.";
}

void show_on_start_page(const platform::App& app, std::string_view message) {
    auto window = app.get_window("main");
    if (!window)
        return;
    (void)window->show_start_page();
    (void)window->evaluate_script(start_error_script(message));
}

void handle_engine_exit(const platform::App& app, const platform::ChildExit& exit) {
    {
        auto& base_url = app.state<BaseUrl>();
        std::lock_guard lock(base_url.lock);
        if (!base_url.text)
            return;
    }
    const std::string message = engine_stopped_message(exit);
    {
        auto& ended = app.state<EngineEnd>();
        std::lock_guard lock(ended.lock);
        ended.message = message;
    }
    show_on_start_page(app, message);
}

void handle_page_lost(const platform::App& app, const std::string& label) {
    if (label == "main")
        show_start_error(app, page_lost_message);
}
