// One top-level window: the application menu above a web view, which comes once the window's
// first frame is on screen.
#pragma once

#include "../gui.h"
#include "blank_watch.h"
#include "connections.h"
#include "full_screen.h"
#include "kept_window_state.h"
#include "page_close.h"
#include "page_guard.h"

#include <deque>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace platform {

// Once, after GTK is initialised: the area behind the pages takes the start page's colour.
void style_page_area();

class WebWindow {
public:
    // `hooks` must outlive the window.
    WebWindow(const WindowSettings& settings, const Menu& menu, const GuiHooks& hooks);
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(window_); }
    WebKitWebView* view() const { return view_; } // null until add_view

    // Maps the window; `first_frame` runs once its first frame is on screen (the start page's
    // colour and the menu), which so waits for neither WebKit's start nor the caller's next steps.
    void show(std::function<void()> first_frame);
    // Creates the web view in `context` and loads what was asked for until then, else the
    // start page. Its first web process starts then, in its sandbox.
    void add_view(WebKitWebContext* context);

    void load_uri(const std::string& uri);
    // While the start page is shown or asked for, a script is kept and runs, in order with the
    // others, in each of its documents: once it has loaded, and again when it loads anew (after
    // a crash, say). Run before, it would land in another document and be lost. Otherwise it
    // runs in the page shown.
    void evaluate_script(const std::string& script);
    // Back to the start page, without the scripts handed over for it before.
    void show_start_page();
    // The web process starts with the permissions known then, and WebKit hands later ones only
    // to new processes: the next load of a web page gets a new one.
    void renew_page_process() { renew_process_ = true; }
    void unminimize();
    // With the token of the launch that asked, where the desktop needs one to hand over focus.
    void focus(const std::string& activation_token);
    // Keeps the window's size, maximised state and zoom for the next run.
    void save_state() const { kept_state_->save(); }

private:
    static void on_first_frame(GdkFrameClock* clock, gpointer self);
    static gboolean on_page_area_drawn(GtkWidget* area, cairo_t* cr, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    void on_blank();
    void show_web_process_failure();
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                                   GError*, gpointer self);
    void start_load(const std::string& uri);

    GtkWindow* window_;             // owned by GTK's list of top-level windows
    WebKitWebView* view_ = nullptr; // owned by the window
    GtkWidget* column_;             // the menu bar, the find bar, the page area
    GtkWidget* menu_bar_;           // or null, without a menu
    GtkWidget* page_area_;          // the view's box, in the start page's colour
    std::function<void()> first_frame_;
    std::unique_ptr<PageGuard> guard_;
    std::unique_ptr<KeptWindowState> kept_state_;
    std::unique_ptr<PageClose> close_;
    std::unique_ptr<BlankWatch> blank_watch_;
    std::unique_ptr<FullScreen> full_screen_;
    std::string start_page_;
    std::string latest_load_; // what the shell last asked the view to load
    bool load_requested_ = false;
    bool renew_process_ = false;
    bool web_process_failed_ = false;   // it could not run: the window says so, loads nothing
    bool start_page_loaded_ = false;    // its scripts have run in the document shown
    bool start_page_committed_ = false; // the latest commit was the start page's
    // Whether the start page the shell asked for is still to commit, or another load (WebKit's
    // error page for a load that failed just before) committed in its place.
    enum class StartPageRequest { none, pending, overtaken } start_page_request_{};
    std::vector<std::string> start_page_scripts_; // what the app asked the start page to run
    std::deque<gint64> crashes_; // monotonic times of the web process's recent deaths
    const GuiHooks& hooks_;
    std::string label_;
    std::string title_;
    // The view may outlive this object by a few signals while GTK tears the window down.
    Connections connections_{this};
};

} // namespace platform
