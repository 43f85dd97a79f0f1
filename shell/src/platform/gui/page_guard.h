// What a page in the window may do beyond showing itself: where its navigations go (what
// replaces the app is checked when its response comes, since WebKit does not say which frame a
// navigation is for), whether it gets a new window (never), which permissions it gets (the app's
// own pages may notify; nothing else), and which context menu items it offers (no browser
// commands; a link's items go where a click on it would).
#pragma once

#include "../gobject_ptr.h"
#include "../gui.h"
#include "connections.h"

#include <deque>
#include <string>
#include <webkit2/webkit2.h>

namespace platform {

class PageGuard {
public:
    // `hooks` must outlive the guard.
    PageGuard(WebKitWebView* view, std::string label, const GuiHooks& hooks);
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;

    // The window is about to load `uri` for the shell itself: that navigation is not a page's.
    void expect_shell_navigation(const std::string& uri);

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer self);
    static void on_open_link(GSimpleAction*, GVariant* uri, gpointer self);
    bool is_shell_navigation(const std::string& uri);
    void decide_navigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action);
    bool may_show(WebKitResponsePolicyDecision* decision);
    void follow(const std::string& uri, bool user_gesture);
    void follow(WebKitNavigationAction* action);
    void offer_link_items(WebKitContextMenu* menu, const char* link);

    WebKitWebView* view_;
    std::string label_;
    const GuiHooks& hooks_;
    std::deque<std::string> shell_navigations_; // the few latest, not yet decided
    std::string shell_load_;              // the shell's own load under way, until its response
    GObjectPtr<GSimpleAction> open_link_; // a context menu's link items, with the link
    Connections connections_{this};
};

} // namespace platform
