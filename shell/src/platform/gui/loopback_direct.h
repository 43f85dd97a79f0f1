// The engine on loopback is reached directly, whatever proxy the desktop is set up with.
#pragma once

#include <gdk/gdk.h>
#include <string>

namespace platform {

// Before the first network process: makes WebKit's network process load the module that
// sends loopback addresses past any proxy (gio-modules/ beside the GUI module). Only this
// process's environment changes, and what runs the engine has already started it.
void reach_loopback_directly();

// Hands `uri` to the user's default handler for it (through the desktop portal where one
// applies), started in the environment the shell was started with. Failures (no handler)
// change nothing.
void open_with_default_handler(GdkDisplay* display, const std::string& uri);

} // namespace platform
