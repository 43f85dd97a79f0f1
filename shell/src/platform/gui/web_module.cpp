// The WebKitGTK side of the platform, built as the module the window module loads once a
// window's first frame is on screen.
#include "app_scheme.h"
#include "downloads.h"
#include "loopback_direct.h"
#include "notifications.h"
#include "web_data.h"
#include "web_side.h"
#include "web_window.h"

#include <memory>
#include <string>
#include <utility>

namespace platform {
namespace {

// Which window a view is in, for the download dialogs; it goes with the view.
constexpr const char* label_key = "orvel-window-label";

class WebKitSide final : public Web {
public:
    WebKitSide(const char* identifier, bool sandbox, RaiseWindow raise, const GuiHooks& hooks)
        : hooks_(hooks), notifications_(identifier, std::move(raise)) {
        // Before the first web process starts. Web processes run in bubblewrap's sandbox: their
        // own mount namespace, without the user's files.
        webkit_web_context_set_sandbox_enabled(web_context(), sandbox);
        register_app_scheme();
        ask_where_to_save_downloads([this](WebKitWebView* view, const std::string& uri) {
            const auto* label =
                static_cast<const char*>(g_object_get_data(G_OBJECT(view), label_key));
            return label && hooks_.may_show_in_window(label, uri);
        });
    }

    std::unique_ptr<WebPage> add_page(const WindowParts& parts,
                                      const WindowSettings& settings) override {
        auto page = std::make_unique<WebWindow>(parts, settings, hooks_, web_context());
        auto* view = WEBKIT_WEB_VIEW(page->view());
        g_object_set_data_full(G_OBJECT(view), label_key, g_strdup(settings.label.c_str()), g_free);
        notifications_.attach(view, settings.label);
        return page;
    }

    bool allow_notifications(const std::string& origin_uri) override {
        return grant_notifications(origin_uri);
    }
    void expect_notifications(const std::string& origin_uri) override {
        platform::expect_notifications(origin_uri);
    }

    void discard_unfinished_downloads() override { platform::discard_unfinished_downloads(); }

private:
    const GuiHooks& hooks_;
    Notifications notifications_;
};

} // namespace
} // namespace platform

extern "C" __attribute__((visibility("default"))) platform::Web*
orvel_create_web(const char* identifier, bool sandbox, platform::RaiseWindow raise,
                 const platform::GuiHooks* hooks) {
    platform::reach_loopback_directly(); // before anything WebKit starts
    return new platform::WebKitSide(identifier, sandbox, std::move(raise), *hooks);
}
