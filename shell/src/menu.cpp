/*
 * Defines the menu and turns a chosen item's id into a page of the engine. The ids in shell_menu
 * and handle_menu_event must stay the same.
 */
#include "menu.h"

#include "engine_end.h"

#include "platform/url/url.h"
#include "state.h"

platform::Menu shell_menu() {
    return {{{"Orvel VT", {{"chat", "Chat"}, {"setup", "Setup and downloads"}}}}};
}

void handle_menu_event(const platform::App& app, const platform::MenuEvent& event) {
    if (event.id == "chat")
        navigate_to_engine_page(app, "");
    else if (event.id == "setup")
        navigate_to_engine_page(app, "setup");
}

void navigate_to_engine_page(const platform::App& app, std::string_view page_path) {
    std::optional<std::string> base;
    {
        // Copied out so that the lock is not held while navigating.
        auto& base_url = app.state<BaseUrl>();
        std::lock_guard lock(base_url.lock);
        base = base_url.text;
    }
    auto window = app.get_window("main");
    if (!base || !window)
        return; // never ready: the start page says so
    if (const auto& ended = app.state<EngineEnd>().message) {
        show_on_start_page(app, *ended); // not WebKit's page for a refused connection
        return;
    }
    if (auto target = url::parse(*base + std::string(page_path)))
        (void)window->navigate(target->href());
}
