// One top-level window: the application menu above the page area, on screen before WebKit is
// loaded. Its web page joins once the window's first frame is shown.
#pragma once

#include "../gui.h"
#include "connections.h"
#include "full_screen.h"
#include "kept_window_state.h"
#include "web_side.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Once, after GTK is initialised: the area behind the pages takes the start page's colour.
void style_page_area();

class AppWindow {
public:
    // `hooks` must outlive the window.
    AppWindow(const WindowSettings& settings, const Menu& menu, const GuiHooks& hooks);
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(window_); }

    // Maps the window; `first_frame` runs once its first frame is on screen (the start page's
    // colour and the menu), which so waits for neither WebKit nor the caller's next steps.
    void show(std::function<void()> first_frame);
    // The page `web` makes for this window, handed what was asked of it until then, in order.
    void add_page(Web& web);
    // Instead of a page: why none can be shown.
    void show_failure(const std::string& title, const std::string& body);

    // For the page, which keeps them in order until it exists.
    void load_uri(const std::string& uri);
    void evaluate_script(const std::string& script);
    void show_start_page();
    void renew_page_process();

    void unminimize();
    // With the token of the launch that asked, where the desktop needs one to hand over focus.
    void focus(const std::string& activation_token);
    // Keeps the window's size, maximised state and zoom for the next run.
    void save_state() const { kept_state_->save(); }

private:
    static void on_first_frame(GdkFrameClock* clock, gpointer self);
    void to_page(std::function<void(WebPage&)> request);

    GtkWindow* window_; // owned by GTK's list of top-level windows
    GtkWidget* column_;
    GtkWidget* menu_bar_; // or null, without a menu
    GtkWidget* page_area_;
    WindowSettings settings_;
    std::function<void()> first_frame_;
    std::unique_ptr<KeptWindowState> kept_state_;
    std::unique_ptr<FullScreen> full_screen_;
    std::unique_ptr<WebPage> page_;
    std::vector<std::function<void(WebPage&)>> before_page_; // requests, until the page exists
    Connections connections_{this};
};

} // namespace platform
