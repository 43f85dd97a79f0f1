#include "shutdown.h"

#include "state.h"

#include <csignal>
#include <thread>

void handle_run_event(const platform::App& app, platform::RunEvent event) {
    if (event != platform::RunEvent::Exit)
        return;
    auto& backend = app.state<Backend>();
    std::lock_guard lock(backend.lock);
    auto child = std::exchange(backend.child, std::nullopt);
    if (!child)
        return;
    child->stdin_write.reset(); // the engine reads end-of-file
    std::this_thread::sleep_for(engine_grace_period); // resumes after interruptions
    ::kill(child->pid, SIGKILL);
}
