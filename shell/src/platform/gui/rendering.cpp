// Decides once per process whether pages are drawn with acceleration or on the CPU, and applies
// that to each view's settings. The decision weighs the user's environment, the presence of a
// render node and a state file of graphics stacks that failed before. When a page stays blank, the
// fallback changes that view's settings, the decision shared by later views, and the state file
// read at the next launch.
#define G_LOG_DOMAIN "orvel-rendering"

#include "rendering.h"

#include "../gobject_ptr.h"
#include "../gpus.h"
#include "../rendering_path.h"
#include "../state_file.h"

#include <algorithm>
#include <cstdio>
#include <gtk/gtk.h>
#include <string>
#include <vector>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace platform {
namespace {

// By default this is ~/.local/state, then the program name, then "rendering".
std::string memo_path() {
    const GCharPtr path(
        g_build_filename(g_get_user_state_dir(), g_get_prgname(), "rendering", nullptr));
    return path.get();
}

// What decides whether compositing draws here: WebKit's version, the display server, and the
// GPUs with their kernel drivers. An upgrade of any of them earns compositing another try.
std::string graphics_stack() {
    std::string stack = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                        std::to_string(webkit_get_minor_version()) + "." +
                        std::to_string(webkit_get_micro_version());
    const char* display = "x11";
#ifdef GDK_WINDOWING_WAYLAND
    // Needs GTK to have opened its display; with none open the check is false and the stack says
    // "x11".
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()))
        display = "wayland";
#endif
    return stack + ", " + display + ", GPUs:" + gpu_drivers();
}

// True for an entry such as renderD128; card0 alone does not count, nor does a missing or
// unreadable directory.
bool has_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir)
        return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir))
        found = found || g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
    return found;
}

bool user_chose() {
    std::vector<std::string_view> entries;
    GStrvPtr environment(g_get_environ());
    // The views point into `environment`, so they are good only while it lives, here until the
    // return.
    for (char** entry = environment.get(); *entry; ++entry)
        entries.emplace_back(*entry);
    return user_chose_rendering(entries);
}

// Members initialise in declaration order, and `path` reads `stack`, so `stack` must stay first.
struct Choice {
    std::string stack = graphics_stack();
    RenderingPath path = choose_rendering_path(
        {user_chose(), has_render_node(), stack_remembered(read_state_file(memo_path()), stack)});
};

Choice& choice() {
    static Choice made;
    return made;
}

} // namespace

void choose_rendering(WebKitSettings* settings) {
    if (choice().path == RenderingPath::cpu)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// False once the policy is NEVER, whether set at the start or by an earlier fallback.
bool can_fall_back(WebKitSettings* settings) {
    return webkit_settings_get_hardware_acceleration_policy(settings) !=
           WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void fall_back_to_cpu(WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Each view's settings are changed above, but the file and the message are handled only by the
    // first fallback; a start on the CPU skips both.
    if (choice().path == RenderingPath::cpu)
        return;
    // Set before the write, so views made later in this run use the CPU even if the file cannot be
    // written.
    choice().path = RenderingPath::cpu;
    const std::string path = memo_path();
    const bool kept = write_state_file(path, remember_stack(read_state_file(path), choice().stack));
    std::fprintf(stderr,
                 "%s: a page stayed blank with accelerated graphics (%s); pages are drawn "
                 "without it from now on%s%s\n",
                 g_get_application_name(), choice().stack.c_str(),
                 kept ? ", as remembered in " : " (this could not be remembered in ",
                 (path + (kept ? "" : ")")).c_str());
    g_debug("rendering falls back to the CPU on %s", choice().stack.c_str());
}

} // namespace platform
