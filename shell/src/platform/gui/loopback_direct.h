// The engine on loopback is reached directly, whatever proxy the desktop is set up with.
#pragma once

#include <gio/gio.h>

namespace platform {

// Before the first network process: makes WebKit's network process load the module that
// sends loopback addresses past any proxy (gio-modules/ beside the GUI module). Only this
// process's environment changes, and what runs the engine has already started it.
void reach_loopback_directly();

// Gives a program the shell launches (a browser, a file manager) the environment the shell
// was started with.
void launch_with_user_environment(GAppLaunchContext* context);

} // namespace platform
