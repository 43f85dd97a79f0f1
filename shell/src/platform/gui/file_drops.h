// Files dropped from outside the app (a file manager, another program) reach the page.
// WebKitGTK hands a page's drop event the files' URIs but no files; the shell looks the dropped
// files up and gives the page, in place of that event, one whose data holds them as files
// (name, type, size, modification time), read only as the page reads them, off the UI thread.
// A folder, a pipe or a device comes as an empty file with no type. A drag that began in the
// page (or any of its frames) is the page's own: the shell reads nothing for it.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

void hand_dropped_files_to(WebKitWebView* view);

} // namespace platform
