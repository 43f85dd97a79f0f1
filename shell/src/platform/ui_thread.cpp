#include "ui_thread.h"

#include "gobject_ptr.h"

#include <atomic>
#include <glib.h>
#include <memory>

namespace platform {
namespace {

// GLib's main context orders the hand-over to the UI thread with its own lock; the
// release/acquire pair on `published` states that ordering in terms thread checkers see too.
struct Posted {
    std::function<void()> work;
    std::atomic<bool> published{false};
};

void queue(GSource* raw_source, std::function<void()> work, UiPriority priority) {
    GSourcePtr source(raw_source);
    auto* posted = new Posted{std::move(work)};
    posted->published.store(true, std::memory_order_release);
    g_source_set_priority(source.get(), priority == UiPriority::Background ? G_PRIORITY_DEFAULT_IDLE
                                                                           : G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        [](gpointer data) {
            auto* posted = static_cast<Posted*>(data);
            (void)posted->published.load(std::memory_order_acquire);
            posted->work();
            return G_SOURCE_REMOVE;
        },
        posted,
        [](gpointer data) {
            auto* posted = static_cast<Posted*>(data);
            (void)posted->published.load(std::memory_order_acquire);
            delete posted;
        });
    g_source_attach(source.get(), g_main_context_default());
}

} // namespace

void run_on_ui_thread(std::function<void()> work, UiPriority priority) {
    if (g_main_context_is_owner(g_main_context_default())) {
        work();
        return;
    }
    // Always queued, never run in place: g_main_context_invoke() would run the work on the
    // calling thread whenever that thread could acquire the context, as before the loop runs.
    queue(g_idle_source_new(), std::move(work), priority);
}

void run_on_ui_thread_after(std::chrono::milliseconds delay, std::function<void()> work,
                            UiPriority priority) {
    queue(delay.count() > 0 ? g_timeout_source_new(guint(delay.count())) : g_idle_source_new(),
          std::move(work), priority);
}

} // namespace platform
