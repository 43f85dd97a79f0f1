// The boundary to the GUI module (GTK; it loads WebKit's side once a window is on screen),
// which is loaded only by the first instance so that a second launch never pays for loading
// the GUI libraries. Everything here runs on the UI thread.
#pragma once

#include "result.h"
#include "ui_types.h"
#include "url/navigation_policy.h"

#include <functional>
#include <string>

namespace platform {

// Where a page's navigation goes, and for the default handler, the URL it is handed.
struct PageNavigationDecision {
    url::PageNavigation where;
    std::string external_uri;
};

struct GuiHooks {
    std::function<void()> ready;                               // the event loop is running
    std::function<void(const std::string& id)> menu_activated; // a menu item was chosen
    std::function<void(const std::string& label)> window_destroyed;
    // The window's web process keeps dying; the window shows its start page again.
    std::function<void(const std::string& label)> page_lost;
    // Where a navigation that the window's page starts may go.
    std::function<PageNavigationDecision(const std::string& label, const std::string& uri,
                                         bool user_gesture)>
        page_navigation;
    // Whether a document from `uri` may replace what the window shows.
    std::function<bool(const std::string& label, const std::string& uri)> may_show_in_window;
    // The desktop session ends (a logout): stop as closing the last window does.
    std::function<void()> session_ending;
    // The display is gone and the loop cannot go on; the windows' state is kept. Ends the
    // process, unless a stop is already under way, which it leaves to finish.
    std::function<void()> display_lost;
};

class Gui {
public:
    virtual ~Gui() = default;

    virtual void set_menu(const Menu& menu) = 0;
    virtual Status open_window(const WindowSettings& settings) = 0;

    // Requests on a window by label; a label that is no longer open is ignored.
    virtual void navigate(const std::string& label, const std::string& uri) = 0;
    virtual void evaluate_script(const std::string& label, const std::string& script) = 0;
    // Loads the window's own start page; scripts handed over next run once it has loaded.
    virtual void show_start_page(const std::string& label) = 0;
    virtual void unminimize(const std::string& label) = 0;
    // Pages of `origin_uri`'s origin (one of the app's) may notify from their first load.
    virtual void allow_notifications(const std::string& origin_uri) = 0;
    // `activation_token` is the token of the launch that asked for the focus, or empty.
    virtual void focus(const std::string& label, const std::string& activation_token) = 0;

    // Runs the event loop until the last window has closed; `quit` ends it earlier. What is
    // still open is kept as it is when it returns.
    virtual void run(GuiHooks hooks) = 0;
    virtual void quit() = 0;
};

// The module's one exported symbol: initialises GTK under the application's identity and
// returns the GUI, or nullptr with the reason in `error`. `sandbox`: whether web processes run
// in WebKit's bubblewrap sandbox.
using CreateGuiFunction = Gui* (*)(const char* identifier, const char* name, bool sandbox,
                                   std::string* error);
inline constexpr const char* create_gui_symbol = "orvel_create_gui";
inline constexpr const char* gui_module_name = "liborvel-vt-gui.so";

} // namespace platform
