// A window's web view and what it shows, in the parts of a window the window module made.
#pragma once

#include "blank_watch.h"
#include "connections.h"
#include "page_close.h"
#include "page_guard.h"
#include "web_side.h"

#include <deque>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace platform {

class WebWindow final : public WebPage {
public:
    // Creates the view in `context`; nothing loads before `start`. `hooks` must outlive it.
    WebWindow(const WindowParts& parts, const WindowSettings& settings, const GuiHooks& hooks,
              WebKitWebContext* context);
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    GtkWidget* view() const override { return GTK_WIDGET(view_); }
    void start() override;
    void load_uri(const std::string& uri) override;
    void evaluate_script(const std::string& script) override;
    void show_start_page() override;
    void renew_process() override { renew_process_ = true; }

private:
    static gboolean on_page_area_drawn(GtkWidget* area, cairo_t* cr, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    void on_blank();
    void show_web_process_failure();
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                                   GError*, gpointer self);
    void start_load(const std::string& uri);

    WindowParts parts_;
    WebKitWebView* view_; // owned by the window
    std::unique_ptr<PageGuard> guard_;
    std::unique_ptr<PageClose> close_;
    std::unique_ptr<BlankWatch> blank_watch_;
    std::string start_page_;
    std::string latest_load_; // what the shell last asked the view to load
    bool started_ = false;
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
    // The view may outlive this object by a few signals while GTK tears the window down.
    Connections connections_{this};
};

} // namespace platform
