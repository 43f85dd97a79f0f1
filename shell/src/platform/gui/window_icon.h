#pragma once

namespace platform {

// Makes the built-in 32 by 32 picture the icon of every window that sets none of its own.
void install_default_window_icon();

} // namespace platform
