/*
 * Switches capture off in the view's WebKit settings and injects a script that puts a frozen
 * substitute behind navigator.mediaDevices, so a page's calls settle in its own JavaScript.
 */
#include "media_devices.h"

#include "user_scripts.h"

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

} // namespace

void deny_media_devices(WebKitWebView* view) {
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), FALSE);
    webkit_settings_set_enable_webrtc(webkit_web_view_get_settings(view), FALSE);
    // All frames are needed because an iframe has its own Navigator.prototype, which a getter
    // defined in the top document does not reach.
    run_at_document_start(view, denied_devices_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
}

} // namespace platform
