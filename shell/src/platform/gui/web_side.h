// The boundary between the window module (GTK alone: it shows the windows) and the web module
// (WebKit), which the window module loads once a window's first frame is on screen: loading
// WebKit's libraries takes longer than that frame. Everything here runs on the UI thread.
#pragma once

#include "../gui.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace platform {

// The start page's background (ui/index.html): the window's until the page draws.
inline constexpr const char* start_page_colour = "#03141c";

// The parts of a window its page is put into.
struct WindowParts {
    GtkWindow* window;
    GtkWidget* column;     // the menu bar, then the page frame; a find bar goes between
    GtkWidget* menu_bar;   // or null, without a menu
    GtkWidget* page_frame; // holds the page area; hidden when no page can be shown
    GtkWidget* page_area;  // the view's box, in the start page's colour
};

// One window's web view and what it shows.
class WebPage {
public:
    virtual ~WebPage() = default;
    virtual GtkWidget* view() const = 0;
    // Until `start`, requests are only noted; `start` loads the last one asked for, else the
    // start page.
    virtual void start() = 0;
    virtual void load_uri(const std::string& uri) = 0;
    // While the start page is shown or asked for, a script is kept and runs, in order with the
    // others, in each of its documents: once it has loaded, and again when it loads anew (after
    // a crash, say). Run before, it would land in another document and be lost. Otherwise it
    // runs in the page shown.
    virtual void evaluate_script(const std::string& script) = 0;
    // Back to the start page, without the scripts handed over for it before.
    virtual void show_start_page() = 0;
    // A web process starts with the notification permissions known then, and WebKit hands
    // later ones only to new processes: the next load of a web page gets a new one.
    virtual void renew_process() = 0;
};

class Web {
public:
    virtual ~Web() = default;
    virtual std::unique_ptr<WebPage> add_page(const WindowParts& parts,
                                              const WindowSettings& settings) = 0;
    // Pages of `origin_uri`'s origin may notify from their first load. True when the pages
    // shown need a new process for it (renew_process); not when it was expected.
    virtual bool allow_notifications(const std::string& origin_uri) = 0;
    // Before the first page: its process is ready for `origin_uri`'s pages to notify, should
    // that origin be allowed; any other allowed instead withdraws it.
    virtual void expect_notifications(const std::string& origin_uri) = 0;
    // The run ends: nothing half-downloaded is left behind.
    virtual void discard_unfinished_downloads() = 0;
};

// Raises and focuses the window of `label` for a notification's click.
using RaiseWindow = std::function<void(const std::string& label, const std::string& token)>;

// The web module's one exported symbol. `sandbox`: whether web processes run in WebKit's
// bubblewrap sandbox. GTK is initialised by then; `hooks` outlives what it returns.
using CreateWebFunction = Web* (*)(const char* identifier, bool sandbox, RaiseWindow raise,
                                   const GuiHooks* hooks);
inline constexpr const char* create_web_symbol = "orvel_create_web";
inline constexpr const char* web_module_name = "liborvel-vt-web.so";

} // namespace platform
