#include "page_close.h"

#include "script_dialogs.h"

#include <cstring>

namespace platform {
namespace {

// Loaded in place of the page once it has agreed: leaving its document runs its pagehide and
// unload handlers, which closing the view outright never does.
constexpr const char* empty_page = "about:blank";

// How long a page may take over leaving (pagehide, unload) before the window closes anyway.
constexpr guint leave_time_ms = 1000;

} // namespace

PageClose::PageClose(GtkWindow* window, WebKitWebView* view, PageGuard& guard)
    : window_(window), view_(view), guard_(guard) {
    connections_.connect(window_, "delete-event", G_CALLBACK(on_close_asked));
    connections_.connect(view_, "close", G_CALLBACK(on_page_agreed));
    // Before the dialogs' own handler, which would ask again: the window connects this first.
    connections_.connect(view_, "script-dialog", G_CALLBACK(on_script_dialog));
    connections_.connect(view_, "load-changed", G_CALLBACK(on_load_changed));
}

PageClose::~PageClose() {
    if (late_)
        g_source_remove(late_);
}

gboolean PageClose::on_close_asked(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<PageClose*>(data);
    if (self->closing_)
        return FALSE; // the window closes
    // The page's beforeunload runs; WebKit closes a page that does not answer at once, and a
    // "Leave page?" question waits for the user.
    if (!self->agreed_) {
        self->asked_ = true;
        webkit_web_view_try_close(self->view_);
    }
    return TRUE;
}

void PageClose::on_page_agreed(WebKitWebView*, gpointer data) {
    auto* self = static_cast<PageClose*>(data);
    // WebKit says the same when the page calls window.close() itself: only the user closes.
    if (self->agreed_ || !self->asked_)
        return;
    self->agreed_ = true;
    self->late_ = g_timeout_add(leave_time_ms, on_page_late, self);
    self->guard_.expect_shell_navigation(empty_page);
    webkit_web_view_load_uri(self->view_, empty_page);
}

gboolean PageClose::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                     gpointer data) {
    auto* self = static_cast<PageClose*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return FALSE;
    // Leaving runs beforeunload once more: the user has answered already.
    if (self->agreed_) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    if (!self->asked_)
        return FALSE; // a navigation's question, or the page's own window.close()
    // The close's question: staying ends the user's request, so a later window.close() of the
    // page's own closes nothing.
    ask_script_dialog(view, dialog, [self](bool leave) { self->asked_ = leave; });
    return TRUE;
}

void PageClose::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PageClose*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    // Committed: the page's document is gone, its pagehide and unload have run.
    if (self->agreed_ && event == WEBKIT_LOAD_COMMITTED && uri && std::strcmp(uri, empty_page) == 0)
        self->close_now();
}

gboolean PageClose::on_page_late(gpointer data) {
    auto* self = static_cast<PageClose*>(data);
    self->late_ = 0;
    self->close_now();
    return G_SOURCE_REMOVE;
}

void PageClose::close_now() {
    if (late_) {
        g_source_remove(late_);
        late_ = 0;
    }
    closing_ = true;
    gtk_window_close(window_);
}

} // namespace platform
