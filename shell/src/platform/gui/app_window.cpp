#include "app_window.h"

#include "../gobject_ptr.h"
#include "menu_item.h"
#include "page_failure.h"

#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace platform {
namespace {

constexpr const char* page_area_class = "orvel-page-area";

GtkWidget* build_menu_bar(const Menu& menu, const GuiHooks& hooks) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& submenu : menu.submenus) {
        GtkWidget* entry = gtk_menu_item_new_with_label(submenu.title.c_str());
        GtkWidget* items = gtk_menu_new();
        for (const auto& item : submenu.items) {
            GtkWidget* widget = menu_item_new(item.label.c_str());
            g_object_set_data_full(G_OBJECT(widget), "menu-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer h) {
                                 const char* id = static_cast<const char*>(
                                     g_object_get_data(G_OBJECT(w), "menu-id"));
                                 static_cast<const GuiHooks*>(h)->menu_activated(id);
                             }),
                             const_cast<GuiHooks*>(&hooks));
            gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), entry);
    }
    return bar;
}

} // namespace

void style_page_area() {
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    const std::string rule =
        std::string(".") + page_area_class + " { background-color: " + start_page_colour + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(css.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

AppWindow::AppWindow(const WindowSettings& settings, const Menu& menu, const GuiHooks& hooks)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), settings_(settings) {
    gtk_window_set_title(window_, settings.title.c_str());
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);

    column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    menu_bar_ = menu.submenus.empty() ? nullptr : build_menu_bar(menu, hooks);
    if (menu_bar_)
        gtk_box_pack_start(GTK_BOX(column_), menu_bar_, FALSE, FALSE, 0);
    // Until the web process draws its first frame the view draws nothing, and what shows
    // through is this box, in the start page's own colour: no light flash at launch, nor
    // after a crash. It is all the first frame shows, before the view exists.
    page_area_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(page_area_), page_area_class);
    full_screen_ = std::make_unique<FullScreen>(window_, menu_bar_, page_area_);
    gtk_box_pack_start(GTK_BOX(column_), full_screen_->widget(), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column_);
    kept_state_ = std::make_unique<KeptWindowState>(window_, settings);
    gtk_widget_show_all(column_);
}

void AppWindow::show(std::function<void()> first_frame) {
    first_frame_ = std::move(first_frame);
    gtk_widget_show(GTK_WIDGET(window_));
    // Loading WebKit, creating the view and launching its sandboxed web process hold the UI
    // thread for a while: done once the window's first frame (the start page's colour) is on
    // screen, they no longer delay it.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_)))
        connections_.connect(clock, "after-paint", G_CALLBACK(on_first_frame));
    else
        std::exchange(first_frame_, {})();
}

void AppWindow::on_first_frame(GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    self->connections_.disconnect(clock);
    // The frame's drawing may still wait in the connection's buffer, sent when the loop next
    // runs: sent now, before the long work that follows.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(self->window_)));
    std::exchange(self->first_frame_, {})();
}

void AppWindow::add_page(Web& web) {
    page_ =
        web.add_page({window_, column_, menu_bar_, full_screen_->widget(), page_area_}, settings_);
    full_screen_->follow_pointer(page_->view());
    kept_state_->follow_zoom(page_->view());
    for (auto& request : std::exchange(before_page_, {}))
        request(*page_);
    page_->start();
}

void AppWindow::show_failure(const std::string& title, const std::string& body) {
    gtk_widget_hide(full_screen_->widget());
    gtk_box_pack_start(GTK_BOX(column_), page_failure_new(title, body), TRUE, TRUE, 0);
}

void AppWindow::to_page(std::function<void(WebPage&)> request) {
    if (page_)
        request(*page_);
    else
        before_page_.push_back(std::move(request));
}

void AppWindow::load_uri(const std::string& uri) {
    to_page([uri](WebPage& page) { page.load_uri(uri); });
}

void AppWindow::evaluate_script(const std::string& script) {
    to_page([script](WebPage& page) { page.evaluate_script(script); });
}

void AppWindow::show_start_page() {
    to_page([](WebPage& page) { page.show_start_page(); });
}

void AppWindow::renew_page_process() {
    // A page still to come starts its first process with the permissions known by then.
    if (page_)
        page_->renew_process();
}

void AppWindow::unminimize() {
    gtk_window_deiconify(window_);
}

void AppWindow::focus(const std::string& activation_token) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
#ifdef GDK_WINDOWING_WAYLAND
    // On Wayland only the launch's xdg-activation token can raise, focus and un-minimise a
    // window; set on a mapped window, GTK hands it to the compositor at once. Without one,
    // presenting lets the compositor decide (GNOME tells the user the window is ready).
    if (surface && GDK_IS_WAYLAND_WINDOW(surface) && !activation_token.empty()) {
        gtk_window_set_startup_id(window_, activation_token.c_str());
        return;
    }
#endif
    // On X11 a startup id ends the launcher's busy cursor and carries the launch's time.
    if (!activation_token.empty())
        gtk_window_set_startup_id(window_, activation_token.c_str());
    // A request that comes from another launch carries no user event; the X server's current
    // time keeps the window manager's focus-stealing prevention from ignoring it.
    guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    if (surface && GDK_IS_X11_WINDOW(surface))
        timestamp = gdk_x11_get_server_time(surface);
#endif
    gtk_window_present_with_time(window_, timestamp);
}

} // namespace platform
