// The engine on loopback is reached directly, whatever proxy the desktop is set up with.
#pragma once

namespace platform {

// Before the first network process: makes WebKit's network process load the module that
// sends loopback addresses past any proxy (gio-modules/ beside the GUI module). Only this
// process's environment changes, and what runs the engine has already started it.
void reach_loopback_directly();

} // namespace platform
