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

void launch_with_user_environment(GAppLaunchContext* context) {
    if (!users_modules)
        return;
    if (*users_modules)
        g_app_launch_context_setenv(context, modules_variable, (*users_modules)->c_str());
    else
        g_app_launch_context_unsetenv(context, modules_variable);
}

} // namespace platform
