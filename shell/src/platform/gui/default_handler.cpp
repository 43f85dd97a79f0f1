// Records what an environment variable held before the shell changes it, then replays those values
// into the launch context of programs started for a URI. The shell's own environment stays
// changed; the old values go to the launched program.
#define G_LOG_DOMAIN "orvel-default-handler"

#include "default_handler.h"

#include "../gobject_ptr.h"

#include <gio/gio.h>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The variables the shell changed, as it found them (nullopt: unset).
std::vector<std::pair<std::string, std::optional<std::string>>> users_values;

} // namespace

void set_for_webkit_only(const char* name, const std::string& value) {
    const char* before = g_getenv(name);
    // Copied before g_setenv runs, which may invalidate the string g_getenv returned.
    users_values.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    g_setenv(name, value.c_str(), TRUE);
}

void open_with_default_handler(GdkDisplay* display, const std::string& uri) {
    GObjectPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
    auto* launch = G_APP_LAUNCH_CONTEXT(context.get());
    for (const auto& [name, value] : users_values) {
        // A variable that was unset has to be removed, not set empty, since programs can tell the
        // two apart.
        if (value)
            g_app_launch_context_setenv(launch, name.c_str(), value->c_str());
        else
            g_app_launch_context_unsetenv(launch, name.c_str());
    }
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), launch, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            GErrorPtr error;
            if (!g_app_info_launch_default_for_uri_finish(result, out(error)))
                g_debug("no default handler took the URI: %s", error->message);
        },
        nullptr);
}

} // namespace platform
