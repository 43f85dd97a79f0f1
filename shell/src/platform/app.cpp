#include "app.h"

#include "claim_or_forward.h"
#include "embedded_content.h"
#include "graphics_probe.h"
#include "gui.h"
#include "pending_raises.h"
#include "process.h"
#include "quit_signals.h"
#include "sandbox_probe.h"
#include "single_instance.h"
#include "ui_thread.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace platform {

struct AppCore {
    std::map<std::type_index, std::shared_ptr<void>> states;
    SecondInstanceHandler second_instance;
    MenuHandler menu_listener;
    FirstInstanceStep first_instance;
    PageLostHandler page_lost;
    SetupStep setup;
    std::function<void()> quit; // ends the running event loop; set by App::run

    InstanceClaim instance;
    Gui* gui = nullptr; // lives as long as the process

    // Labels of the open windows; written on the UI thread, read from any thread.
    std::mutex windows_mutex;
    std::vector<std::string> windows;

    bool has_window(std::string_view label) {
        std::lock_guard lock(windows_mutex);
        return std::find(windows.begin(), windows.end(), label) != windows.end();
    }

    PendingRaises raises;

    // The app's own origins, by window label; UI thread only.
    std::map<std::string, std::vector<url::Origin>> app_origins;
};

namespace {

Result<Gui*> load_gui(const Context& context, SandboxProbe& sandbox, GraphicsProbe& graphics) {
    // Beside the real executable, by absolute path: no search path is involved.
    auto exe = current_exe();
    if (!exe)
        return Error{"cannot locate the executable: " + exe.error().message};
    const auto path = path_beside(*exe, gui_module_name);
    if (!path)
        return Error{"the executable's path has no directory: " + *exe};
    void* module = dlopen(path->c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module)
        return Error{dlerror()};
    auto create = reinterpret_cast<CreateGuiFunction>(dlsym(module, create_gui_symbol));
    if (!create)
        return Error{dlerror()};
    std::string error;
    const std::string identifier(context.identifier), name(context.product_name);
    // Without it WebKit would abort at its first web process. The pages shown are still
    // limited to the app's origins; what is lost is said in docs/security.md.
    const std::string unusable = sandbox.why_unusable();
    if (!unusable.empty())
        std::fprintf(stderr, "%s: the web view runs without its sandbox here: %s\n", name.c_str(),
                     unusable.c_str());
    const std::string rendering = graphics.keep_webkit_from_a_broken_stack();
    if (!rendering.empty())
        std::fprintf(stderr, "%s: %s\n", name.c_str(), rendering.c_str());
    Gui* gui = create(identifier.c_str(), name.c_str(), unusable.empty(), &error);
    if (!gui)
        return Error{error};
    return gui;
}

// Carries a window request to the UI thread; the core stays alive until it has run.
template <class Request> Status post(const std::shared_ptr<AppCore>& core, Request request) {
    run_on_ui_thread([core, request = std::move(request)] { request(*core->gui); });
    return Ok{};
}

// The activation token of the launch whose forwarded call is being handled on this thread.
thread_local const std::string* current_launch_token = nullptr;

// Merges a raise request into the window's pending one; posts that, behind painting and
// input and no sooner than the pace raises keep, when none was pending.
Status post_raise(const std::shared_ptr<AppCore>& core, const std::string& label, RaiseKind kind) {
    using Clock = PendingRaises::Clock;
    const auto wait = core->raises.add(
        label, kind, current_launch_token ? *current_launch_token : "", Clock::now());
    if (!wait)
        return Ok{};
    run_on_ui_thread_after(
        std::chrono::ceil<std::chrono::milliseconds>(*wait),
        [core, label] {
            const auto raise = core->raises.take(label, Clock::now());
            if (raise && raise->unminimize)
                core->gui->unminimize(label);
            if (raise && raise->focus)
                core->gui->focus(label, raise->activation_token);
        },
        UiPriority::Background);
    return Ok{};
}

} // namespace

Status Window::navigate(std::string url) const {
    return post(core_,
                [label = label_, url = std::move(url)](Gui& gui) { gui.navigate(label, url); });
}

Status Window::add_app_origin(const std::string& url) const {
    auto origin = url::origin_of(url);
    if (!origin)
        return Error{"a URL without a host has no origin of its own: " + url};
    run_on_ui_thread([core = core_, label = label_, origin = std::move(*origin), url] {
        auto& origins = core->app_origins[label];
        if (std::find(origins.begin(), origins.end(), origin) != origins.end())
            return;
        origins.push_back(origin);
        core->gui->allow_notifications(url);
    });
    return Ok{};
}

Status Window::evaluate_script(std::string script) const {
    return post(core_, [label = label_, script = std::move(script)](Gui& gui) {
        gui.evaluate_script(label, script);
    });
}

Status Window::show_start_page() const {
    return post(core_, [label = label_](Gui& gui) { gui.show_start_page(label); });
}

Status Window::unminimize() const {
    return post_raise(core_, label_, RaiseKind::Unminimize);
}

Status Window::set_focus() const {
    return post_raise(core_, label_, RaiseKind::Focus);
}

void* App::find_state(std::type_index type) const {
    auto found = core_->states.find(type);
    if (found == core_->states.end())
        die(std::string("state not managed: ") + type.name());
    return found->second.get();
}

std::optional<Window> App::get_window(std::string_view label) const {
    if (!core_->has_window(label))
        return std::nullopt;
    return Window(core_, std::string(label));
}

Status App::set_menu(const Menu& menu) const {
    for (const auto& submenu : menu.submenus)
        for (const auto& item : submenu.items)
            if (item.id.empty())
                return Error{"menu item \"" + item.label + "\" has no id"};
    core_->gui->set_menu(menu);
    return Ok{};
}

Status App::create_window(const WindowSettings& settings) const {
    if (core_->has_window(settings.label))
        return Error{"a window labelled \"" + settings.label + "\" already exists"};
    core_->app_origins[settings.label] = {*url::origin_of(app_origin)};
    if (auto opened = core_->gui->open_window(settings); !opened)
        return opened;
    std::lock_guard lock(core_->windows_mutex);
    core_->windows.push_back(settings.label);
    return Ok{};
}

void App::run(const RunHandler& handler) const {
    AppCore& core = *core_;
    const App app = *this;
    GuiHooks hooks;
    hooks.ready = [&core, app, handler] {
        if (core.setup)
            if (auto done = core.setup(app); !done)
                die("failed to set up the application: " + done.error().message);
        handler(app, RunEvent::Ready);
    };
    hooks.page_navigation = [&core](const std::string& label, const std::string& uri,
                                    bool user_gesture) {
        const auto where = url::decide_page_navigation(core.app_origins[label], uri, user_gesture);
        return PageNavigationDecision{
            where, where == url::PageNavigation::OpenExternally ? url::external_uri(uri) : ""};
    };
    hooks.may_show_in_window = [&core](const std::string& label, const std::string& uri) {
        return url::may_show_in_window(core.app_origins[label], uri);
    };
    hooks.page_lost = [&core, app](const std::string& label) {
        core.gui->show_start_page(label);
        if (core.page_lost)
            core.page_lost(app, label);
    };
    hooks.menu_activated = [&core, app](const std::string& id) {
        if (core.menu_listener)
            core.menu_listener(app, MenuEvent{id});
    };
    auto request_exit = [&core, app, handler] {
        handler(app, RunEvent::ExitRequested); // informational: an exit is never held back
        core.gui->quit();
    };
    hooks.window_destroyed = [&core, request_exit](const std::string& label) {
        bool last = false;
        {
            std::lock_guard lock(core.windows_mutex);
            std::erase(core.windows, label);
            last = core.windows.empty();
        }
        if (last)
            request_exit();
    };
    core.quit = request_exit;
    hooks.session_ending = request_exit;
    // Once, whichever comes first: the loop's end, or the display's loss (which may also come
    // while this runs, and then leaves it to finish).
    bool ending = false;
    auto end_run = [&core, &ending, app, handler] {
        if (std::exchange(ending, true))
            return;
        // A launch from now on starts afresh instead of forwarding to an instance on its way
        // out.
        release_single_instance(core.instance);
        handler(app, RunEvent::Exit);
        // The GUI libraries' own teardown at exit is neither needed nor quick.
        exit_now(EXIT_SUCCESS);
    };
    hooks.display_lost = end_run;
    core.gui->run(std::move(hooks));
    end_run();
    std::abort(); // unreachable: end_run has ended the process
}

Builder::Builder() : core_(std::make_shared<AppCore>()) {
}

Builder& Builder::single_instance(SecondInstanceHandler handler) {
    core_->second_instance = std::move(handler);
    return *this;
}

void Builder::add_state(std::type_index type, std::shared_ptr<void> state) {
    core_->states.insert_or_assign(type, std::move(state));
}

Builder& Builder::on_menu_event(MenuHandler handler) {
    core_->menu_listener = std::move(handler);
    return *this;
}

Builder& Builder::on_first_instance(FirstInstanceStep step) {
    core_->first_instance = std::move(step);
    return *this;
}

Builder& Builder::on_page_lost(PageLostHandler handler) {
    core_->page_lost = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    core_->setup = std::move(step);
    return *this;
}

Result<App> Builder::build(const Context& context) {
    // First, while this is the only thread: the environment is changed here.
    const std::string activation_token = take_activation_token();
    // The engine is this process's to watch and to stop. With SIGCHLD ignored, as some
    // launchers leave it, the kernel would reap it the moment it ends, and the pid the stop
    // signals could name another process by then.
    std::signal(SIGCHLD, SIG_DFL);
    // Blocks of a mebibyte or more go back to the system when freed. Bus peers may send tens of
    // megabytes at once, and glibc's adaptive threshold would otherwise keep such blocks in the
    // heap for the rest of a run that lasts all day.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    if (core_->second_instance) {
        const BusNames names = single_instance_names(context.identifier);
        const std::string address = session_bus_address(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                        std::getenv("XDG_RUNTIME_DIR"), geteuid());
        // The bus worker may outlive every handle; it sees the core only while one exists.
        std::weak_ptr<AppCore> weak = core_;
        auto forwarded = [weak](const ForwardedArgs& argv, const std::string& cwd,
                                const std::string& token) {
            auto core = weak.lock();
            if (!core)
                return;
            current_launch_token = &token;
            core->second_instance(App(core), argv, cwd);
            current_launch_token = nullptr;
        };
        auto claim = claim_or_forward(names, address, forwarded, context.args, activation_token);
        if (!claim)
            return claim.error();
        core_->instance = std::move(*claim);
    }
    // A signal that comes while the user interface loads ends the loop as soon as it runs.
    // Found out beside the engine's start and the GUI's loading, before the first web process.
    SandboxProbe sandbox;
    GraphicsProbe graphics{std::string(context.identifier)};
    quit_on_signals([core = core_] {
        if (core->quit)
            core->quit();
    });
    if (core_->first_instance)
        core_->first_instance(App(core_));
    auto gui = load_gui(context, sandbox, graphics);
    if (!gui)
        return gui.error();
    core_->gui = *gui;
    return App(core_);
}

} // namespace platform
