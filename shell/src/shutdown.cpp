#include "shutdown.h"

#include "state.h"

#include <csignal>
#include <thread>
#include <utility>

void stop_engine(EngineChild child) {
    child.stdin_write.reset();                        // the engine reads end-of-file
    std::this_thread::sleep_for(engine_grace_period); // resumes after interruptions
    ::kill(child.pid, SIGKILL); // a failure, as for an engine already gone, changes nothing
}

void stop_backend(Backend& backend) {
    std::lock_guard lock(backend.lock);
    auto child = std::exchange(backend.child, std::nullopt);
    if (child)
        stop_engine(std::move(*child));
}

void handle_run_event(const platform::App& app, platform::RunEvent event) {
    if (event == platform::RunEvent::Exit)
        stop_backend(app.state<Backend>());
}
