/*
 * Picks one WebKit context at first use and hands the same pointer to each later caller. The
 * choice depends on whether the data folder can be made and written; either kind of context gets
 * its languages before it is handed out.
 */
#include "web_data.h"

#include "../gobject_ptr.h"
#include "../locale_languages.h"

#include <glib/gstdio.h>
#include <unistd.h>

namespace platform {
namespace {

WebKitWebContext* choose_context() {
    // Where WebKit's default context keeps its data for a program of this name.
    const GCharPtr folder(g_build_filename(g_get_user_data_dir(), g_get_prgname(), nullptr));
    // The mkdir also succeeds for a folder that already exists, even a read-only one, hence the
    // separate write check.
    if (g_mkdir_with_parents(folder.get(), 0700) != 0 || access(folder.get(), W_OK) != 0) {
        static const GObjectPtr<WebKitWebContext> ephemeral(webkit_web_context_new_ephemeral());
        return ephemeral.get();
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    const GCharPtr cookies(g_build_filename(folder.get(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 cookies.get(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return context;
}

void set_languages(WebKitWebContext* context) {
    std::vector<const char*> list;
    for (const auto& tag : locale_languages())
        list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

} // namespace

WebKitWebContext* web_context() {
    // The static's initialiser runs once, so a folder that becomes writable later does not change
    // the choice.
    static WebKitWebContext* const context = [] {
        WebKitWebContext* chosen = choose_context();
        set_languages(chosen);
        return chosen;
    }();
    return context;
}

} // namespace platform
