// Orvel VT: the native window around the engine's own web interface.
#include "app_config.h"
#include "engine_end.h"
#include "engine_launcher.h"
#include "menu.h"
#include "platform/process.h"
#include "readiness.h"
#include "second_instance.h"
#include "shutdown.h"
#include "start_error.h"
#include "state.h"

#include <thread>
#include <utility>

namespace {

const platform::WindowSettings main_window{
    .label = "main",
    .page = "index.html",
    .title = "Orvel VT",
    .width = 1180,
    .height = 820,
    .min_width = 380,
    .min_height = 560,
    // Where the engine usually is: its pages then need no fresh web process.
    .likely_app_origin = std::string(default_engine_url),
};

void start_readiness_watcher(const platform::App& app, platform::UniqueFd output) {
    try {
        std::thread(watch_engine_readiness, app, std::move(output), readiness_wait).detach();
    } catch (const std::system_error&) {
        show_start_error(app, engine_not_started_message());
    }
}

// The first instance starts its engine before it loads GTK and WebKit, so that the engine's
// start-up and the window's run side by side. Whatever the engine prints meanwhile waits in
// its pipe for the readiness watcher, which starts once the window exists.
void start_engine(const platform::App& app) {
    auto engine = spawn_engine();
    auto& start = app.state<EngineStart>();
    if (!engine) {
        start.outcome = engine.error();
        return;
    }
    start.outcome = std::move(engine->stdout_read);
    platform::watch_child_exit(
        engine->pid, [app](const platform::ChildExit& exit) { handle_engine_exit(app, exit); });
    auto& backend = app.state<Backend>();
    std::lock_guard lock(backend.lock);
    backend.child = EngineChild{engine->pid, std::move(engine->stdin_write)};
}

platform::Status setup_shell(const platform::App& app) {
    if (auto menu = app.set_menu(shell_menu()); !menu)
        return menu;
    if (auto window = app.create_window(main_window); !window)
        return window;

    auto engine = std::exchange(app.state<EngineStart>().outcome, std::nullopt);
    if (!engine)
        return platform::Ok{};
    if (!*engine) {
        show_start_error(app, std::string(engine_start_failed_prefix) + engine->error().message);
        return platform::Ok{};
    }
    start_readiness_watcher(app, std::move(engine->value()));
    return platform::Ok{};
}

} // namespace

int main(int argc, char** argv) {
    platform::Builder builder;
    auto app = builder.single_instance(handle_second_instance)
                   .manage<Backend>()
                   .manage<BaseUrl>()
                   .manage<EngineStart>()
                   .manage<EngineEnd>()
                   .on_menu_event(handle_menu_event)
                   .on_first_instance(start_engine)
                   .setup(setup_shell)
                   .on_page_lost(handle_page_lost)
                   .build({config::identifier, config::product_name, {argv, argv + argc}});
    if (!app) {
        stop_backend(builder.state<Backend>()); // the engine started before the GUI failed
        platform::die("error while building Orvel VT: " + app.error().message);
    }
    app->run(handle_run_event);
}
