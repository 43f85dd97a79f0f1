// Scripts the shell runs in its pages: at the start of each document, before any of the page's
// own, or at once.
#pragma once

#include "boxed_ptr.h"

#include "../gobject_ptr.h"

#include <memory>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace platform {

// The script world of the shell's own scripts (drops, uploads, pasted images): pages cannot reach
// it. One world for all, since each world costs every document a JavaScript global of its own.
inline constexpr const char* shell_world = "orvel-shell";

// Runs `source` at the start of each document of `frames`, in the page's own world or, when
// named, in a script world of the shell's that pages cannot reach.
inline void run_at_document_start(WebKitWebView* view, const char* source,
                                  WebKitUserContentInjectedFrames frames,
                                  const char* world = nullptr) {
    const WebKitUserScriptPtr script(
        world ? webkit_user_script_new_for_world(source, frames,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 nullptr, nullptr)
              : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                       nullptr, nullptr));
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                           script.get());
}

// Runs `script` now, in the document shown (in the named world, or the page's own); its result
// is not wanted.
inline void run_now(WebKitWebView* view, const std::string& script, const char* world = nullptr) {
    webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), world, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Calls `body`, a function body, in the document shown (in the named world, or the page's own),
// with `arguments` (a floating a{sv}) as its named arguments: values never become source.
inline void call_in_page(WebKitWebView* view, const char* body, GVariant* arguments,
                         const char* world = nullptr) {
    webkit_web_view_call_async_javascript_function(
        view, body, -1, arguments, world, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            GErrorPtr error;
            GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, out(error)));
            if (!value)
                g_debug("a shell script in the page failed: %s", error->message);
        },
        nullptr);
}

// Tells one of the shell's page-world scripts something, in an event only it listens for (no
// global a page could reach). `detail` goes between quotes: digits, letters, brackets, commas.
inline void tell_page_script(WebKitWebView* view, std::string_view event, std::string_view detail) {
    run_now(view, "dispatchEvent(new CustomEvent('" + std::string(event) + "', {detail: '" +
                      std::string(detail) + "'}));");
}

} // namespace platform
