/*
 * Restores the main window before focusing it, and does nothing when there is none.
 */
#include "second_instance.h"

void handle_second_instance(const platform::App& app, const platform::ForwardedArgs&,
                            const std::string&) {
    auto window = app.get_window("main");
    if (!window)
        return;
    (void)window->unminimize();
    (void)window->set_focus();
}
