// Hands work to the UI thread's event loop. On the UI thread (the owner of the default main
// context while the loop runs) the work runs at once; from any other thread it is queued and
// the caller returns without waiting. The work is freed whether or not it ever runs.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

enum class UiPriority {
    Normal,     // ahead of painting, as any event
    Background, // after painting and input: for work that others may send without limit
};

void run_on_ui_thread(std::function<void()> work, UiPriority priority = UiPriority::Normal);

// Queued as above, to run no sooner than `delay` from now; also when called on the UI thread.
void run_on_ui_thread_after(std::chrono::milliseconds delay, std::function<void()> work,
                            UiPriority priority = UiPriority::Normal);

} // namespace platform
