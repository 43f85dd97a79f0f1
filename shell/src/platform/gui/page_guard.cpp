#include "page_guard.h"

#include "../gobject_ptr.h"
#include "default_handler.h"
#include "user_activation.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace platform {
namespace {

// Shell navigations waiting for their decision; an older one that never got one (a
// javascript: URL gets none) is forgotten.
constexpr size_t max_expected_navigations = 4;

// Items that open a window, and the browser's commands, which have no place in an app.
bool is_browser_item(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return true;
    default: return false;
    }
}

// One user action hands at most one URL to the system, whatever the page does with it
// (window.open in a loop, a click that also sets location, a redirect chain).
void open_once(GtkWidget* widget, const std::string& uri) {
    if (take_user_activation())
        open_with_default_handler(gtk_widget_get_display(widget), uri);
}

const char* request_uri(WebKitNavigationAction* action) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

} // namespace

PageGuard::PageGuard(WebKitWebView* view, std::string label, const GuiHooks& hooks)
    : view_(view), label_(std::move(label)), hooks_(hooks),
      open_link_(g_simple_action_new("open-link", G_VARIANT_TYPE_STRING)) {
    connections_.connect(open_link_.get(), "activate", G_CALLBACK(on_open_link));
    connections_.connect(view_, "decide-policy", G_CALLBACK(on_decide_policy));
    connections_.connect(view_, "create", G_CALLBACK(on_create));
    connections_.connect(view_, "permission-request", G_CALLBACK(on_permission_request));
    connections_.connect(view_, "context-menu", G_CALLBACK(on_context_menu));
    follow_user_activation(GTK_WIDGET(view_));
}

void PageGuard::expect_shell_navigation(const std::string& uri) {
    if (shell_navigations_.size() == max_expected_navigations)
        shell_navigations_.pop_front();
    shell_navigations_.push_back(uri);
}

bool PageGuard::is_shell_navigation(const std::string& uri) {
    auto found = std::find(shell_navigations_.begin(), shell_navigations_.end(), uri);
    if (found == shell_navigations_.end())
        return false;
    shell_navigations_.erase(found);
    return true;
}

void PageGuard::decide_navigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action) {
    const std::string uri = request_uri(action);
    note_navigation(view_, uri.c_str(), webkit_navigation_action_is_user_gesture(action));
    if (!webkit_navigation_action_is_redirect(action) && is_shell_navigation(uri)) {
        shell_load_ = uri;
        webkit_policy_decision_use(decision);
        return;
    }
    // Whether the user asked is the navigation's own: WebKit carries a click over to the
    // redirects that continue it, and gives none to a frame's own redirects or timers.
    const auto decided =
        hooks_.page_navigation(label_, uri, webkit_navigation_action_is_user_gesture(action));
    switch (decided.where) {
    case url::PageNavigation::Stay:
    case url::PageNavigation::Load: webkit_policy_decision_use(decision); return;
    case url::PageNavigation::OpenExternally:
        webkit_policy_decision_ignore(decision);
        open_once(GTK_WIDGET(view_), decided.external_uri);
        return;
    case url::PageNavigation::Drop: webkit_policy_decision_ignore(decision); return;
    }
}

bool PageGuard::may_show(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision))
        return true; // sub-frames and sub-resources load as WebKit loads them
    const std::string uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    const bool shell_load = std::exchange(shell_load_, {}) == uri;
    return shell_load || hooks_.may_show_in_window(label_, uri);
}

void PageGuard::follow(WebKitNavigationAction* action) {
    follow(request_uri(action), webkit_navigation_action_is_user_gesture(action));
}

// A link followed outside the view's own navigation (a new window's target, a context menu
// item) goes where a click's would: into the window, to the default handler, or nowhere.
void PageGuard::follow(const std::string& uri, bool user_gesture) {
    const auto decided = hooks_.page_navigation(label_, uri, user_gesture);
    switch (decided.where) {
    case url::PageNavigation::Stay: webkit_web_view_load_uri(view_, uri.c_str()); return;
    case url::PageNavigation::OpenExternally:
        open_once(GTK_WIDGET(view_), decided.external_uri);
        return;
    case url::PageNavigation::Load:
    case url::PageNavigation::Drop: return;
    }
}

gboolean PageGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<PageGuard*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        self->decide_navigation(decision, webkit_navigation_policy_decision_get_navigation_action(
                                              WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // No window is ever created; the target goes where a link's would.
        webkit_policy_decision_ignore(decision);
        self->follow(webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (self->may_show(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
            return FALSE; // WebKit's own handling: show, or download
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* PageGuard::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // window.open(): no window is ever created; the target goes where a link's would.
    static_cast<PageGuard*>(data)->follow(action);
    return nullptr;
}

gboolean PageGuard::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer data) {
    auto* self = static_cast<PageGuard*>(data);
    // The app's own origins hold the notification permission from the start; WebKit still
    // asks when they call requestPermission(). It gives no origin with the request, and asks
    // only for the main frame's document (never a frame's), so that document's origin is the
    // one that asks.
    const char* uri = webkit_web_view_get_uri(view);
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && uri &&
        self->hooks_.may_show_in_window(self->label_, uri)) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    // Location, camera and microphone, clipboard, pointer lock, devices and whatever else a
    // page may ask for: the shell grants none. WebKit would deny them too when nobody answers;
    // this says so.
    webkit_permission_request_deny(request);
    return TRUE;
}

// WebKit's own link items would load any link into the window. They give way to the shell's,
// which go where a click would: "Open Link" for what may show in the window or go out, and
// "Open Link in New Window" only for what goes out (the browser's window; the app has one).
void PageGuard::offer_link_items(WebKitContextMenu* menu, const char* link) {
    const auto where =
        link ? hooks_.page_navigation(label_, link, true).where : url::PageNavigation::Drop;
    const bool goes_out = where == url::PageNavigation::OpenExternally;
    const bool opens = goes_out || where == url::PageNavigation::Stay;
    for (GList* item = webkit_context_menu_get_items(menu); item;) {
        GList* next = item->next;
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        const auto action = webkit_context_menu_item_get_stock_action(entry);
        const char* label = nullptr;
        if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK && opens)
            label = "_Open Link";
        else if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW && goes_out)
            label = "Open Link in New _Window";
        if (label)
            webkit_context_menu_insert(
                menu,
                webkit_context_menu_item_new_from_gaction(G_ACTION(open_link_.get()), label,
                                                          g_variant_new_string(link)),
                g_list_position(webkit_context_menu_get_items(menu), item));
        if (label || action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK ||
            action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW || is_browser_item(action))
            webkit_context_menu_remove(menu, entry);
        item = next;
    }
}

gboolean PageGuard::on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer data) {
    const char* link = webkit_hit_test_result_context_is_link(hit)
                           ? webkit_hit_test_result_get_link_uri(hit)
                           : nullptr;
    // The menu's download items fetch what the user pointed at, with no navigation of its own.
    for (const char* uri : {link, webkit_hit_test_result_get_image_uri(hit),
                            webkit_hit_test_result_get_media_uri(hit)})
        if (uri)
            note_navigation(view, uri, true);
    static_cast<PageGuard*>(data)->offer_link_items(menu, link);
    return FALSE;
}

void PageGuard::on_open_link(GSimpleAction*, GVariant* uri, gpointer data) {
    note_user_activation(); // the user's choice, as a click on the link
    static_cast<PageGuard*>(data)->follow(g_variant_get_string(uri, nullptr), true);
}

} // namespace platform
