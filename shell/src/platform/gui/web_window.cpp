#define G_LOG_DOMAIN "orvel-web-window"

#include "web_window.h"

#include "../embedded_content.h"
#include "../gobject_ptr.h"
#include "file_drops.h"
#include "file_uploads.h"
#include "find_bar.h"
#include "image_paste.h"
#include "media_devices.h"
#include "menu_item.h"
#include "rendering.h"
#include "script_dialogs.h"
#include "shortcuts.h"
#include "spelling.h"
#include "user_scripts.h"
#include "web_data.h"
#include "web_process_failure.h"

#include <cstdio>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace platform {
namespace {

// The start page's background (ui/index.html), shown wherever the page has not drawn yet.
constexpr const char* page_area_class = "orvel-page-area";
constexpr const char* start_page_colour = "#03141c";

// WebKit fills the view with this colour where a page draws no background of its own, and
// while a restarted web process has drawn nothing yet. Pages get the browser's white.
void paint_behind_pages(WebKitWebView* view, bool start_page) {
    GdkRGBA colour{1.0, 1.0, 1.0, 1.0};
    if (start_page)
        gdk_rgba_parse(&colour, start_page_colour);
    webkit_web_view_set_background_color(view, &colour);
}

// A web process that dies this often within this time is not brought back by itself.
constexpr size_t crashes_before_giving_up = 3;
constexpr gint64 crash_window_us = gint64{60} * G_USEC_PER_SEC;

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

WebWindow::WebWindow(const WindowSettings& settings, const Menu& menu, const GuiHooks& hooks)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      start_page_(std::string(app_origin) + settings.page), hooks_(hooks), label_(settings.label),
      title_(settings.title) {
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

void WebWindow::show(std::function<void()> first_frame) {
    first_frame_ = std::move(first_frame);
    gtk_widget_show(GTK_WIDGET(window_));
    // Creating the web view and launching its sandboxed web process hold the UI thread for a
    // while: done once the window's first frame (the start page's colour) is on screen, they
    // no longer delay it.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_)))
        connections_.connect(clock, "after-paint", G_CALLBACK(on_first_frame));
    else
        std::exchange(first_frame_, {})();
}

void WebWindow::on_first_frame(GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->connections_.disconnect(clock);
    std::exchange(self->first_frame_, {})();
}

void WebWindow::add_view(WebKitWebContext* context) {
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    // Before anything loads: one path for the view's whole life, as switching it on a view
    // that has drawn can leave it blank.
    choose_rendering(webkit_web_view_get_settings(view_));
    gtk_box_pack_start(GTK_BOX(page_area_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    full_screen_->follow_pointer(GTK_WIDGET(view_));
    connections_.connect(page_area_, "draw", G_CALLBACK(on_page_area_drawn), G_CONNECT_AFTER);
    // Above the page area; closed, it takes no room, so nothing on screen moves.
    GtkWidget* find_bar = find_bar_new(view_);
    gtk_box_pack_start(GTK_BOX(column_), find_bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(column_), find_bar, menu_bar_ ? 1 : 0);
    paint_behind_pages(view_, true);
    // What a screen reader names when the window opens and the view has the focus.
    atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(view_)), title_.c_str());

    connections_.connect(view_, "load-changed", G_CALLBACK(on_load_changed));
    connections_.connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated));
    connections_.connect(view_, "load-failed", G_CALLBACK(on_load_failed));
    guard_ = std::make_unique<PageGuard>(view_, label_, hooks_);
    kept_state_->follow_zoom(view_);
    // Before the dialogs: the close's own "Leave page?" is answered or asked by PageClose.
    close_ = std::make_unique<PageClose>(window_, view_, *guard_);
    show_script_dialogs(view_);
    install_shortcuts(window_, view_, find_bar);
    deny_media_devices(view_);
    paste_images_into(view_);
    hand_dropped_files_to(view_);
    choose_uploads_with_their_dates(view_);
    blank_watch_ = std::make_unique<BlankWatch>(view_, [this] { on_blank(); });
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_show(find_bar);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    // What was asked for before the view existed, else the start page.
    start_load(load_requested_ ? latest_load_ : start_page_);
}

gboolean WebWindow::on_page_area_drawn(GtkWidget* area, cairo_t* cr, gpointer data) {
    // A view whose web process has not yet drawn at its new size (the window was just
    // maximised, say) leaves the rest of its area transparent, the desktop showing through.
    // Filled under with the colour WebKit would give it.
    const auto* self = static_cast<WebWindow*>(data);
    GdkRGBA colour;
    webkit_web_view_get_background_color(self->view_, &colour);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
    gdk_cairo_set_source_rgba(cr, &colour);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(area),
                    gtk_widget_get_allocated_height(area));
    cairo_fill(cr);
    cairo_restore(cr);
    return FALSE;
}

void WebWindow::load_uri(const std::string& uri) {
    if (web_process_failed_)
        return;
    if (uri != start_page_)
        start_page_scripts_.clear();
    load_requested_ = true;
    latest_load_ = uri;
    if (view_)
        start_load(uri);
}

void WebWindow::start_load(const std::string& uri) {
    // A javascript: URL runs in the page shown, which a new process would not have.
    if (renew_process_ && (uri.starts_with("http:") || uri.starts_with("https:"))) {
        renew_process_ = false;
        webkit_web_view_terminate_web_process(view_);
    }
    load_requested_ = true;
    latest_load_ = uri;
    start_page_request_ = uri == start_page_ ? StartPageRequest::pending : StartPageRequest::none;
    guard_->expect_shell_navigation(uri);
    webkit_web_view_load_uri(view_, uri.c_str());
}

void WebWindow::evaluate_script(const std::string& script) {
    if (load_requested_ && latest_load_ != start_page_) {
        if (view_)
            run_now(view_, script);
        else
            g_debug("no page shown yet for a script; dropped");
        return;
    }
    // Kept for each load of the start page: WebKit may load it twice (an error page committing
    // in between), and a crash reloads it.
    start_page_scripts_.push_back(script);
    if (view_ && start_page_loaded_)
        run_now(view_, script);
}

void WebWindow::show_start_page() {
    start_page_scripts_.clear();
    load_uri(start_page_);
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return; // the shell's own doing, not a crash
    // A crash, or the memory limit: the last frame would stay on screen, frozen. Load what the
    // window showed again, unless the page keeps dying.
    const gint64 now = g_get_monotonic_time();
    self->crashes_.push_back(now);
    while (now - self->crashes_.front() > crash_window_us)
        self->crashes_.pop_front();
    if (self->crashes_.size() >= crashes_before_giving_up) {
        self->crashes_.clear();
        // Even the shell's own page dies: the process cannot run here (no working graphics,
        // say), and showing the start page again would only start the count again.
        if (self->latest_load_ == self->start_page_)
            self->show_web_process_failure();
        else
            self->hooks_.page_lost(self->label_);
        return;
    }
    const char* uri = webkit_web_view_get_uri(self->view_);
    paint_behind_pages(self->view_, true); // not white while the new process starts
    self->load_uri(uri && *uri ? uri : self->start_page_);
}

void WebWindow::on_blank() {
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    if (!can_fall_back(settings))
        return;
    fall_back_to_cpu(settings);
    // A new web process: the one that composited keeps its broken surface whatever the policy.
    const std::string uri = webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : "";
    webkit_web_view_terminate_web_process(view_);
    load_uri(uri.empty() ? start_page_ : uri);
}

void WebWindow::show_web_process_failure() {
    web_process_failed_ = true;
    blank_watch_.reset();
    close_->page_gone();
    std::fprintf(stderr, "%s: the web process ended each time it started; no page can be shown\n",
                 g_get_application_name());
    GtkWidget* column = gtk_widget_get_parent(full_screen_->widget());
    gtk_widget_hide(full_screen_->widget());
    gtk_box_pack_start(GTK_BOX(column), web_process_failure_new(), TRUE, TRUE, 0);
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                                   GError*, gpointer data) {
    // Once the shell has asked for the start page (the engine died, say), a load it replaced
    // puts no error page over it.
    const auto* self = static_cast<WebWindow*>(data);
    return self->latest_load_ == self->start_page_ && failing_uri &&
           self->start_page_ != failing_uri;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // The document's own address: the view's is already the next request's while an earlier
    // load (WebKit's error page, say) still ends.
    WebKitWebResource* resource = webkit_web_view_get_main_resource(self->view_);
    const char* uri = resource ? webkit_web_resource_get_uri(resource) : nullptr;
    if (event == WEBKIT_LOAD_FINISHED && uri && self->start_page_ != uri)
        check_spelling_soon(); // no field to check before the engine's pages
    if (event == WEBKIT_LOAD_FINISHED && can_fall_back(webkit_web_view_get_settings(self->view_)))
        self->blank_watch_->watch();
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->start_page_committed_ = uri && self->start_page_ == uri;
        self->start_page_loaded_ = false;
        paint_behind_pages(self->view_, self->start_page_committed_);
        if (self->start_page_request_ == StartPageRequest::pending)
            self->start_page_request_ =
                self->start_page_committed_ ? StartPageRequest::none : StartPageRequest::overtaken;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    // WebKit's error page for a load that failed just before the start page was asked for can
    // commit after that request and drop it: ask again once that page is in.
    if (self->start_page_request_ == StartPageRequest::overtaken) {
        self->load_uri(self->start_page_);
        return;
    }
    if (!self->start_page_committed_ || self->start_page_loaded_)
        return;
    self->start_page_loaded_ = true;
    for (const auto& script : self->start_page_scripts_)
        run_now(self->view_, script);
}

void WebWindow::unminimize() {
    gtk_window_deiconify(window_);
}

void WebWindow::focus(const std::string& activation_token) {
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
