// Hands URIs to the user's default handlers, in the environment the shell was started with:
// what the shell changes in its own environment for WebKit's processes is put back for them.
#pragma once

#include <gdk/gdk.h>
#include <string>

namespace platform {

// Sets `name` for this process (and so for WebKit's processes), keeping the user's own value
// for what the shell launches.
void set_for_webkit_only(const char* name, const std::string& value);

// Hands `uri` to the user's default handler for it (through the desktop portal where one
// applies). Failures (no handler) change nothing.
void open_with_default_handler(GdkDisplay* display, const std::string& uri);

} // namespace platform
