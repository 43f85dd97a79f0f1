// The desktop's light or dark style, followed while the shell runs.
#pragma once

namespace platform {

// Reads the freedesktop appearance setting through the Settings portal, or GNOME's own
// setting where no portal answers, without waiting for either; prefers GTK's dark variant
// while it says dark. The menu bar follows, and so does the pages' `prefers-color-scheme`,
// which WebKit takes from GTK.
void follow_desktop_color_scheme();

} // namespace platform
