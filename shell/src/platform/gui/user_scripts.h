// Scripts the shell runs in its pages, before any of the page's own.
#pragma once

#include <memory>
#include <webkit2/webkit2.h>

namespace platform {

// Runs `source` at the start of each document of `frames`, in the page's own world or, when
// named, in a script world of the shell's that pages cannot reach.
inline void run_at_document_start(WebKitWebView* view, const char* source,
                                  WebKitUserContentInjectedFrames frames,
                                  const char* world = nullptr) {
    struct Unref {
        void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
    };
    const std::unique_ptr<WebKitUserScript, Unref> script(
        world ? webkit_user_script_new_for_world(source, frames,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 nullptr, nullptr)
              : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                       nullptr, nullptr));
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                           script.get());
}

} // namespace platform
