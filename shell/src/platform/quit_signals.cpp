#include "quit_signals.h"

#include <csignal>
#include <glib-unix.h>

namespace platform {

void quit_on_signals(std::function<void()> quit) {
    static std::function<void()> held; // as long as the signal sources: the process's life
    held = std::move(quit);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            [](gpointer) -> gboolean {
                held();
                return G_SOURCE_CONTINUE;
            },
            nullptr);
}

} // namespace platform
