// alert(), confirm(), prompt() and "Leave page?" as the app's own dialogs: real windows,
// titled with the app's name, that screen readers find as dialogs.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

void show_script_dialogs(WebKitWebView* view);

} // namespace platform
