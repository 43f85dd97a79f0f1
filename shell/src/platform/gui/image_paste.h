// Images on the clipboard reach the page. WebKitGTK gives a page's paste event no image, so
// when the clipboard holds an image and no text, Ctrl+V and Shift+Insert in the view hand the
// page a paste event whose data holds that image as a file, bytes and type as the owner serves
// them. Text pastes stay WebKit's own.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

void paste_images_into(WebKitWebView* view);

} // namespace platform
