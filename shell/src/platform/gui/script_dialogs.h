// alert(), confirm(), prompt() and "Leave page?" as the app's own dialogs: real windows,
// titled with the app's name, that screen readers find as dialogs.
#pragma once

#include <functional>
#include <webkit2/webkit2.h>

namespace platform {

// `leave_asked` is called when the page asks whether to leave (at a close, say), so that
// whoever waits for the page knows it has answered with a question for the user.
void show_script_dialogs(WebKitWebView* view, std::function<void()> leave_asked);

} // namespace platform
