#include "ui_thread.h"

#include <glib.h>

namespace platform {

void run_on_ui_thread(std::function<void()> work) {
    using Work = std::function<void()>;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

} // namespace platform
