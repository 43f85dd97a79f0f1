// Whether WebKit's graphics check can run in this process. On a broken graphics stack the
// check WebKit makes before choosing its renderer aborts the whole program, before any window;
// a probe in a child process finds that out first, beside the GUI's loading.
#pragma once

#include "gobject_ptr.h"

#include <gio/gio.h>
#include <string>

namespace platform {

class GraphicsProbe {
public:
    // Starts the probe beside the executable, unless it came up on this very graphics stack
    // at an earlier launch (kept in the user's state folder under `identifier`); returns at
    // once.
    explicit GraphicsProbe(const std::string& identifier);

    // Waits for the probe (tens of milliseconds, mostly already over) and, where EGL cannot
    // come up, turns WebKit's DMA-BUF renderer off before anything of WebKit's runs, unless
    // the user chose WebKit's rendering themselves. Returns what it did, for one line of the
    // shell's, or an empty text.
    std::string keep_webkit_from_a_broken_stack();

private:
    GObjectPtr<GSubprocess> process_;
    std::string memo_path_;
    std::string stack_; // what the probe's answer holds for
};

} // namespace platform
