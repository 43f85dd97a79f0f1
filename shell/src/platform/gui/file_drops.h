// Files dropped from a file manager reach the page. WebKitGTK hands a page's drop event the
// files' URIs but no files; the shell reads the dropped files itself and gives the page, in
// place of that event, one whose data holds them as files (name, type, modification time and
// content). A folder or an unreadable file comes as an empty file, which the page can tell by
// its size and missing type.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

void hand_dropped_files_to(WebKitWebView* view);

} // namespace platform
