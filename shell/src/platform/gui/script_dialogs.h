// alert(), confirm(), prompt() and "Leave page?" as the app's own dialogs: real windows,
// titled with the app's name, that screen readers find as dialogs.
#pragma once

#include <functional>
#include <webkit2/webkit2.h>

namespace platform {

void show_script_dialogs(WebKitWebView* view);

// Asks the user `dialog` of `view`'s page now; `answered` learns whether they accepted (OK,
// Leave Page). Nothing is called if the window goes first.
void ask_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                       std::function<void(bool accepted)> answered = {});

} // namespace platform
