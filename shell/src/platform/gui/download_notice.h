// A finished download told the GNOME way: a notification naming the file, whose actions open
// it or show it in its folder.
#pragma once

#include <string>

namespace platform {

// `path` is the saved file's path. Nothing is told where no notification server runs.
void tell_download_finished(const std::string& path);

} // namespace platform
