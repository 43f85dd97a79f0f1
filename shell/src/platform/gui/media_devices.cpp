#include "media_devices.h"

#include <memory>

namespace platform {
namespace {

// Before any of the page's own script, in every frame.
constexpr const char* denied_devices_script = R"js((() => {
  const denied = () => Promise.reject(new DOMException("Permission denied", "NotAllowedError"));
  const devices = Object.freeze({
    getUserMedia: denied,
    getDisplayMedia: denied,
    enumerateDevices: () => Promise.resolve([]),
    getSupportedConstraints: () => ({}),
    addEventListener() {},
    removeEventListener() {},
    ondevicechange: null,
  });
  Object.defineProperty(Navigator.prototype, "mediaDevices",
                        { configurable: true, enumerable: true, get: () => devices });
})();)js";

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

} // namespace

void deny_media_devices(WebKitWebView* view) {
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), FALSE);
    webkit_settings_set_enable_webrtc(webkit_web_view_get_settings(view), FALSE);
    const std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
        webkit_user_script_new(denied_devices_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                           script.get());
}

} // namespace platform
