// Images on the clipboard reach the page. WebKitGTK gives a page's paste event no image, so
// when the clipboard holds an image and no text, a paste in the app's own document (Ctrl+V,
// Shift+Insert, the context menu, after the page has had its keydown) reaches the page as a
// paste event whose data holds that image as a file, bytes and type as the owner serves them.
// Text pastes, and pastes in a frame, stay WebKit's own.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

void paste_images_into(WebKitWebView* view);

} // namespace platform
