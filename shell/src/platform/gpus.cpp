/*
 * Walks the kernel's DRM directory, keeps the render nodes and names each one's driver by the last
 * component of its driver symlink.
 */
#include "gpus.h"

#include "gobject_ptr.h"

#include <algorithm>
#include <glib.h>
#include <vector>

namespace platform {

std::string gpu_drivers() {
    std::vector<std::string> nodes;
    if (GDir* dir = g_dir_open("/sys/class/drm", 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            if (!g_str_has_prefix(name, "renderD"))
                continue;
            const std::string link = std::string("/sys/class/drm/") + name + "/device/driver";
            const GCharPtr target(g_file_read_link(link.c_str(), nullptr));
            // A target ending in "/drivers/i915" gives "i915"; a node whose link cannot be read
            // stays listed, as "?".
            const GCharPtr driver(target ? g_path_get_basename(target.get()) : g_strdup("?"));
            nodes.push_back(std::string(" ") + name + "=" + driver.get());
        }
        g_dir_close(dir);
    }
    // Directory order is arbitrary, and the graphics probe compares this text with an earlier
    // launch's.
    std::sort(nodes.begin(), nodes.end());
    std::string drivers;
    for (const auto& node : nodes)
        drivers += node;
    return drivers.empty() ? " none" : drivers;
}

} // namespace platform
