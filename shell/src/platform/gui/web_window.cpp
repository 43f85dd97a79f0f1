#define G_LOG_DOMAIN "orvel-web-window"

#include "web_window.h"

#include "../embedded_content.h"
#include "file_drops.h"
#include "file_uploads.h"
#include "find_bar.h"
#include "image_paste.h"
#include "media_devices.h"
#include "page_failure.h"
#include "rendering.h"
#include "script_dialogs.h"
#include "shortcuts.h"
#include "spelling.h"
#include "user_scripts.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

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

} // namespace

WebWindow::WebWindow(const WindowParts& parts, const WindowSettings& settings,
                     const GuiHooks& hooks, WebKitWebContext* context)
    : parts_(parts), view_(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context))),
      start_page_(std::string(app_origin) + settings.page), hooks_(hooks), label_(settings.label) {
    // Before anything loads: one path for the view's whole life, as switching it on a view
    // that has drawn can leave it blank.
    choose_rendering(webkit_web_view_get_settings(view_));
    gtk_box_pack_start(GTK_BOX(parts.page_area), GTK_WIDGET(view_), TRUE, TRUE, 0);
    connections_.connect(parts.page_area, "draw", G_CALLBACK(on_page_area_drawn), G_CONNECT_AFTER);
    // Above the page area; closed, it takes no room, so nothing on screen moves.
    GtkWidget* find_bar = find_bar_new(view_);
    gtk_box_pack_start(GTK_BOX(parts.column), find_bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(parts.column), find_bar, parts.menu_bar ? 1 : 0);
    paint_behind_pages(view_, true);
    // What a screen reader names when the window opens and the view has the focus.
    atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(view_)), settings.title.c_str());

    connections_.connect(view_, "load-changed", G_CALLBACK(on_load_changed));
    connections_.connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated));
    connections_.connect(view_, "load-failed", G_CALLBACK(on_load_failed));
    guard_ = std::make_unique<PageGuard>(view_, label_, hooks_);
    // Before the dialogs: the close's own "Leave page?" is answered or asked by PageClose.
    close_ = std::make_unique<PageClose>(parts.window, view_, *guard_);
    show_script_dialogs(view_);
    install_shortcuts(parts.window, view_, find_bar);
    deny_media_devices(view_);
    paste_images_into(view_);
    hand_dropped_files_to(view_);
    choose_uploads_with_their_dates(view_);
    blank_watch_ = std::make_unique<BlankWatch>(view_, [this] { on_blank(); });
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_show(find_bar);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebWindow::start() {
    started_ = true;
    // What was asked for until now, else the start page.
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
    if (started_)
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
        if (started_)
            run_now(view_, script);
        else
            g_debug("no page shown yet for a script; dropped");
        return;
    }
    // Kept for each load of the start page: WebKit may load it twice (an error page committing
    // in between), and a crash reloads it.
    start_page_scripts_.push_back(script);
    if (started_ && start_page_loaded_)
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
    gtk_widget_hide(parts_.page_frame);
    gtk_box_pack_start(GTK_BOX(parts_.column), web_process_failure_new(), TRUE, TRUE, 0);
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

} // namespace platform
