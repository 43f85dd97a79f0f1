#include "app.h"

#include "gui.h"
#include "process.h"
#include "single_instance.h"
#include "ui_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace platform {

struct AppCore {
    std::map<std::type_index, std::shared_ptr<void>> states;
    SecondInstanceHandler second_instance;
    MenuHandler menu_listener;
    SetupStep setup;

    InstanceClaim instance;
    Gui* gui = nullptr; // lives as long as the process

    // Labels of the open windows; written on the UI thread, read from any thread.
    std::mutex windows_mutex;
    std::vector<std::string> windows;

    bool has_window(std::string_view label) {
        std::lock_guard lock(windows_mutex);
        return std::find(windows.begin(), windows.end(), label) != windows.end();
    }
};

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(EXIT_FAILURE);
}

Result<Gui*> load_gui(const Context& context) {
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
    Gui* gui = create(identifier.c_str(), name.c_str(), &error);
    if (!gui)
        return Error{error};
    return gui;
}

// Carries a window request to the UI thread; the core stays alive until it has run.
template <class Request> Status post(const std::shared_ptr<AppCore>& core, Request request) {
    run_on_ui_thread([core, request = std::move(request)] { request(*core->gui); });
    return Ok{};
}

} // namespace

Status Window::navigate(std::string url) const {
    return post(core_,
                [label = label_, url = std::move(url)](Gui& gui) { gui.navigate(label, url); });
}

Status Window::evaluate_script(std::string script) const {
    return post(core_, [label = label_, script = std::move(script)](Gui& gui) {
        gui.evaluate_script(label, script);
    });
}

Status Window::unminimize() const {
    return post(core_, [label = label_](Gui& gui) { gui.unminimize(label); });
}

Status Window::set_focus() const {
    return post(core_, [label = label_](Gui& gui) { gui.focus(label); });
}

void* App::find_state(std::type_index type) const {
    auto found = core_->states.find(type);
    if (found == core_->states.end())
        fail(std::string("state not managed: ") + type.name());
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
                fail("failed to set up the application: " + done.error().message);
        handler(app, RunEvent::Ready);
    };
    hooks.menu_activated = [&core, app](const std::string& id) {
        if (core.menu_listener)
            core.menu_listener(app, MenuEvent{id});
    };
    hooks.window_destroyed = [&core, app, handler](const std::string& label) {
        bool last = false;
        {
            std::lock_guard lock(core.windows_mutex);
            std::erase(core.windows, label);
            last = core.windows.empty();
        }
        if (last) {
            handler(app, RunEvent::ExitRequested); // informational: an exit is never held back
            core.gui->quit();
        }
    };
    core.gui->run(std::move(hooks));
    handler(app, RunEvent::Exit);
    std::fflush(nullptr);
    // The GUI libraries' own teardown at exit is neither needed nor quick.
    _exit(EXIT_SUCCESS);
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

Builder& Builder::setup(SetupStep step) {
    core_->setup = std::move(step);
    return *this;
}

Result<App> Builder::build(const Context& context) {
    if (core_->second_instance) {
        const BusNames names = single_instance_names(context.identifier);
        const std::string address = session_bus_address(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                        std::getenv("XDG_RUNTIME_DIR"), geteuid());
        // The bus worker may outlive every handle; it sees the core only while one exists.
        std::weak_ptr<AppCore> weak = core_;
        auto forwarded = [weak](const std::vector<std::string>& argv, const std::string& cwd) {
            if (auto core = weak.lock())
                core->second_instance(App(core), argv, cwd);
        };
        auto claim = claim_single_instance(names, address, forwarded);
        if (!claim)
            return claim.error();
        if (claim->role == InstanceClaim::Role::Second) {
            if (auto forwarded = forward_to_running_instance(names, address, context.args);
                !forwarded)
                return forwarded.error();
            std::fflush(nullptr);
            std::exit(EXIT_SUCCESS);
        }
        core_->instance = std::move(*claim);
    }
    auto gui = load_gui(context);
    if (!gui)
        return gui.error();
    core_->gui = *gui;
    return App(core_);
}

} // namespace platform
