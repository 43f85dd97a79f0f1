// Closing a window lets its page finish first: its beforeunload runs (and may ask "Leave
// page?"), then its pagehide and unload, as when it is navigated away, so it can keep a
// draft. A page that does not answer cannot keep the window open.
#pragma once

#include "connections.h"
#include "page_guard.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform {

class PageClose {
public:
    // Takes over the window's close requests; `guard` lets the shell's own leaving load pass.
    PageClose(GtkWindow* window, WebKitWebView* view, PageGuard& guard);
    ~PageClose();
    PageClose(const PageClose&) = delete;
    PageClose& operator=(const PageClose&) = delete;

    // The page's process is gone for good: a close request closes the window at once.
    void page_gone() { closing_ = true; }

private:
    static gboolean on_close_asked(GtkWidget*, GdkEvent*, gpointer self);
    static void on_page_agreed(WebKitWebView*, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_page_late(gpointer self);
    void close_now();

    GtkWindow* window_;
    WebKitWebView* view_;
    PageGuard& guard_;
    bool asked_ = false;  // the user asked to close, and has not chosen to stay since
    bool agreed_ = false; // the page let the window close: it is leaving its document
    bool closing_ = false;
    guint late_ = 0; // closes the window if the page has not left by then
    Connections connections_{this};
};

} // namespace platform
