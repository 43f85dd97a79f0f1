#include "loopback_direct.h"

#include "../gobject_ptr.h"

#include <dlfcn.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr const char* modules_variable = "GIO_EXTRA_MODULES";
// A resolver the user names is GIO's choice before any module's priority: the module takes
// its place and asks it (the module reads its name from the second variable).
constexpr const char* resolver_variable = "GIO_USE_PROXY_RESOLVER";
constexpr const char* users_resolver_variable = "ORVEL_USERS_PROXY_RESOLVER";
constexpr const char* module_resolver = "orvel-loopback-direct";

// The variables the shell changed, as it found them (nullopt: unset), for what it launches.
std::vector<std::pair<std::string, std::optional<std::string>>> users_values;

void set_for_network_process(const char* name, const std::string& value) {
    const char* before = g_getenv(name);
    users_values.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    g_setenv(name, value.c_str(), TRUE);
}

} // namespace

void reach_loopback_directly() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&reach_loopback_directly), &self) || !self.dli_fname)
        return;
    const GCharPtr here(g_path_get_dirname(self.dli_fname));
    const GCharPtr folder(g_build_filename(here.get(), "gio-modules", nullptr));
    const char* modules = g_getenv(modules_variable);
    set_for_network_process(modules_variable, modules && *modules
                                                  ? std::string(folder.get()) + ":" + modules
                                                  : std::string(folder.get()));
    if (const char* named = g_getenv(resolver_variable); named && *named) {
        set_for_network_process(users_resolver_variable, named);
        set_for_network_process(resolver_variable, module_resolver);
    }
}

void open_with_default_handler(GdkDisplay* display, const std::string& uri) {
    GObjectPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
    auto* launch = G_APP_LAUNCH_CONTEXT(context.get());
    for (const auto& [name, value] : users_values) {
        if (value)
            g_app_launch_context_setenv(launch, name.c_str(), value->c_str());
        else
            g_app_launch_context_unsetenv(launch, name.c_str());
    }
    g_app_info_launch_default_for_uri_async(uri.c_str(), launch, nullptr, nullptr, nullptr);
}

} // namespace platform
