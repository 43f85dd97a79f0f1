// Cameras, microphones and screens: no page gets them, and asking costs the page nothing.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

// WebKit's media capture stays off, so no page ever makes the web process enumerate devices
// (in the sandbox, with PipeWire present, that stalled the page for minutes). Pages that ask
// anyway get what a browser gives on a denied prompt: getUserMedia and getDisplayMedia reject
// at once with NotAllowedError, and enumerateDevices lists nothing.
void deny_media_devices(WebKitWebView* view);

} // namespace platform
