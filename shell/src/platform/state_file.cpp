#include "state_file.h"

#include "gobject_ptr.h"

#include <glib.h>

namespace platform {

std::string read_state_file(const std::string& path) {
    char* data = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &data, &length, nullptr))
        return {};
    const GCharPtr owned(data);
    return std::string(data, length);
}

bool write_state_file(const std::string& path, const std::string& contents) {
    const GCharPtr folder(g_path_get_dirname(path.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0)
        return false;
    // A temporary file renamed over the old one: a crash or a full disk never leaves half a
    // file behind.
    return g_file_set_contents_full(path.c_str(), contents.data(), gssize(contents.size()),
                                    G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

} // namespace platform
