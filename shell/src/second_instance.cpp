#include "second_instance.h"

void handle_second_instance(const platform::App& app, std::vector<std::string>, std::string) {
    auto window = app.get_window("main");
    if (!window)
        return;
    (void)window->unminimize();
    (void)window->set_focus();
}
