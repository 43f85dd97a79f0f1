// How the windows' pages are drawn on this machine, and what a page that drew nothing teaches:
// the path is kept per graphics stack, so a later launch starts on the one that works.
#pragma once

#include <webkit2/webkit2.h>

namespace platform {

// Gives a new view's settings the path this machine takes. Reads a few bytes of state once.
void choose_rendering(WebKitSettings* settings);

// Whether a view drawn with these settings could fall back to drawing on the CPU.
bool can_fall_back(WebKitSettings* settings);

// A page drew nothing with accelerated compositing: these settings draw on the CPU from now
// on, and so does every later launch on this graphics stack. Says so once on standard error.
void fall_back_to_cpu(WebKitSettings* settings);

} // namespace platform
