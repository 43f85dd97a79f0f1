// The display going away (the X server ends, the Wayland compositor ends) as the end of a run.
#pragma once

#include <functional>
#include <gdk/gdk.h>

namespace platform {

// UI thread: calls `lost` when the connection to `display` is gone, where GDK would end the
// process on the spot (X11: its I/O error handler; Wayland: a failed read or flush). `lost`
// is meant not to return; if it does (a stop is already under way), GDK's calls on the dead
// connection fail quietly until then.
void watch_display_loss(GdkDisplay* display, std::function<void()> lost);

} // namespace platform
