#define G_LOG_DOMAIN "orvel-graphics-probe"

#include "graphics_probe.h"

#include "gpus.h"
#include "process.h"
#include "rendering_path.h"
#include "state_file.h"

#include <algorithm>
#include <glib/gstdio.h>
#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr const char* probe_name = "orvel-vt-graphics-probe";

// What decides whether EGL comes up: the variables that steer Mesa and libglvnd, the GPUs'
// kernel drivers, the EGL vendors installed (their files change with each driver package) and
// the probe itself (a new shell). Cheap to read, unlike bringing EGL up.
std::string graphics_stack(const std::string& probe) {
    std::string stack;
    for (const char* name :
         {"GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE", "LIBGL_ALWAYS_SOFTWARE", "EGL_PLATFORM",
          "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS"})
        if (const char* value = g_getenv(name))
            stack += std::string(name) + "=" + value + ";";
    auto stamp = [&stack](const std::string& path) {
        GStatBuf info;
        if (g_stat(path.c_str(), &info) == 0)
            stack += path + "@" + std::to_string(info.st_mtime) + ":" +
                     std::to_string(info.st_size) + ";";
    };
    stamp(probe);
    for (const char* folder : {"/usr/share/glvnd/egl_vendor.d", "/etc/glvnd/egl_vendor.d"})
        if (GDir* dir = g_dir_open(folder, 0, nullptr)) {
            std::vector<std::string> names;
            while (const char* name = g_dir_read_name(dir))
                names.emplace_back(name);
            g_dir_close(dir);
            std::sort(names.begin(), names.end());
            for (const auto& name : names)
                stamp(std::string(folder) + "/" + name);
        }
    return stack + "GPUs:" + gpu_drivers();
}

} // namespace

GraphicsProbe::GraphicsProbe(const std::string& identifier) {
    auto exe = current_exe();
    if (!exe)
        return;
    const auto path = path_beside(*exe, probe_name);
    if (!path || !g_file_test(path->c_str(), G_FILE_TEST_IS_EXECUTABLE))
        return;
    const GCharPtr memo(
        g_build_filename(g_get_user_state_dir(), identifier.c_str(), "graphics-probe", nullptr));
    memo_path_ = memo.get();
    stack_ = graphics_stack(*path);
    if (read_state_file(memo_path_) == stack_)
        return; // EGL came up here before: nothing to find out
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
        g_subprocess_get_exit_status(process_.get()) == 0) {
        if (!write_state_file(memo_path_, stack_))
            g_debug("the probe's answer could not be kept in %s", memo_path_.c_str());
        return {};
    }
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
