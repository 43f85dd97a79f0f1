// A file's modification time as pages count it (File.lastModified).
#pragma once

#include <cstdint>
#include <gio/gio.h>

namespace platform {

// Milliseconds since the epoch, from `info`'s time::modified and time::modified-usec; now, when
// the time is not known.
inline std::int64_t modified_ms(GFileInfo* info) {
    if (!info || !g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_TIME_MODIFIED))
        return g_get_real_time() / 1000;
    return std::int64_t(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED)) *
               1000 +
           g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_TIME_MODIFIED_USEC) / 1000;
}

} // namespace platform
