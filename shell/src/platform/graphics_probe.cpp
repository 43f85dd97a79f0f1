#define G_LOG_DOMAIN "orvel-graphics-probe"

#include "graphics_probe.h"

#include "process.h"
#include "rendering_path.h"

#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr const char* probe_name = "orvel-vt-graphics-probe";

} // namespace

GraphicsProbe::GraphicsProbe() {
    auto exe = current_exe();
    if (!exe)
        return;
    const auto path = path_beside(*exe, probe_name);
    if (!path)
        return;
    GErrorPtr error;
    process_.reset(g_subprocess_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
        out(error), path->c_str(), nullptr));
    if (error)
        g_debug("%s", error->message);
}

std::string GraphicsProbe::keep_webkit_from_a_broken_stack() {
    if (!process_)
        return {}; // no probe installed: WebKit decides, as it would without the shell
    GErrorPtr error;
    if (!g_subprocess_wait(process_.get(), nullptr, out(error))) {
        g_debug("%s", error->message);
        return {};
    }
    if (g_subprocess_get_if_exited(process_.get()) &&
        g_subprocess_get_exit_status(process_.get()) == 0)
        return {};
    std::vector<std::string_view> environment;
    GStrvPtr entries(g_get_environ());
    for (char** entry = entries.get(); *entry; ++entry)
        environment.emplace_back(*entry);
    if (user_chose_rendering(environment))
        return {};
    // Read by WebKit when the first view is made, after this. Other threads may be running;
    // none of the shell's reads the environment, and this is set once, before the GUI loads.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    return "EGL does not come up on this graphics stack; pages are drawn without accelerated "
           "graphics";
}

} // namespace platform
