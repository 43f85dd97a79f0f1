#include "loopback_direct.h"

#include "../gobject_ptr.h"
#include "default_handler.h"

#include <dlfcn.h>
#include <string>

namespace platform {
namespace {

constexpr const char* modules_variable = "GIO_EXTRA_MODULES";
// A resolver the user names is GIO's choice before any module's priority: the module takes
// its place and asks it (the module reads its name from the second variable).
constexpr const char* resolver_variable = "GIO_USE_PROXY_RESOLVER";
constexpr const char* users_resolver_variable = "ORVEL_USERS_PROXY_RESOLVER";
constexpr const char* module_resolver = "orvel-loopback-direct";

} // namespace

void reach_loopback_directly() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&reach_loopback_directly), &self) || !self.dli_fname)
        return;
    const GCharPtr here(g_path_get_dirname(self.dli_fname));
    const GCharPtr folder(g_build_filename(here.get(), "gio-modules", nullptr));
    const char* modules = g_getenv(modules_variable);
    set_for_webkit_only(modules_variable, modules && *modules
                                              ? std::string(folder.get()) + ":" + modules
                                              : std::string(folder.get()));
    if (const char* named = g_getenv(resolver_variable); named && *named) {
        set_for_webkit_only(users_resolver_variable, named);
        set_for_webkit_only(resolver_variable, module_resolver);
    }
}

} // namespace platform
