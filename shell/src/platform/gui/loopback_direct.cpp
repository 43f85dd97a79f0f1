#include "loopback_direct.h"

#include "../gobject_ptr.h"

#include <dlfcn.h>
#include <optional>
#include <string>

namespace platform {
namespace {

constexpr const char* modules_variable = "GIO_EXTRA_MODULES";

// What the variable held before the shell added its folder; nullopt while unchanged.
std::optional<std::optional<std::string>> users_modules;

} // namespace

void reach_loopback_directly() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&reach_loopback_directly), &self) || !self.dli_fname)
        return;
    const GCharPtr here(g_path_get_dirname(self.dli_fname));
    const GCharPtr folder(g_build_filename(here.get(), "gio-modules", nullptr));
    const char* before = g_getenv(modules_variable);
    users_modules = before ? std::optional<std::string>(before) : std::nullopt;
    const std::string value =
        before && *before ? std::string(folder.get()) + ":" + before : std::string(folder.get());
    g_setenv(modules_variable, value.c_str(), TRUE);
}

void open_with_default_handler(GdkDisplay* display, const std::string& uri) {
    GObjectPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
    if (users_modules) {
        auto* launch = G_APP_LAUNCH_CONTEXT(context.get());
        if (*users_modules)
            g_app_launch_context_setenv(launch, modules_variable, (*users_modules)->c_str());
        else
            g_app_launch_context_unsetenv(launch, modules_variable);
    }
    g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                            nullptr, nullptr, nullptr);
}

} // namespace platform
