// Plain descriptions of what the shell asks the user interface to show.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct WindowSettings {
    std::string label;
    std::string page; // application-relative, served from the embedded content
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    // A URL whose origin the app will likely make its own (Window::add_app_origin) once it
    // knows it: the window's first web process starts ready for its pages, so that making it
    // the app's then needs no fresh process. Until then it is no app origin.
    std::string likely_app_origin;
};

struct MenuItem {
    std::string id;
    std::string label;
};

struct Submenu {
    std::string title;
    std::vector<MenuItem> items;
};

struct Menu {
    std::vector<Submenu> submenus;
};

struct MenuEvent {
    std::string id;
};

enum class RunEvent { Ready, ExitRequested, Exit };

} // namespace platform
