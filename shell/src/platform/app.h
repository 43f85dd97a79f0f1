// The application platform the shell is built on: a builder that registers state, callbacks
// and the single-instance guard; a copyable application handle usable from any thread; windows
// found again by label, whose requests always run on the UI thread.
#pragma once

#include "forwarded_args.h"
#include "result.h"
#include "ui_types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace platform {

struct AppCore;
class App;

// What the application is built from: its identity and the process's arguments, which only the
// single-instance guard uses.
struct Context {
    std::string_view identifier;
    std::string_view product_name;
    std::vector<std::string> args;
};

// A window found by label. Requests may be made from any thread: they are carried out on the UI
// thread and the caller never waits. A window closed in between ignores them.
class Window {
public:
    Status navigate(std::string url) const;
    // Makes `url`'s origin one of the app's own: pages may navigate the window there, and only
    // a document from these origins replaces what the window shows. Elsewhere, http, https and
    // mailto go to the user's default handler when a user's click or key asked for them;
    // sub-frames load other sites' content as WebKit loads it; everything else is dropped.
    // The start page's origin is the app's.
    Status add_app_origin(const std::string& url) const;
    Status evaluate_script(std::string script) const;
    // Back to the window's start page; scripts evaluated next run there once it has loaded.
    Status show_start_page() const;
    Status unminimize() const;
    Status set_focus() const;
    const std::string& label() const { return label_; }

private:
    friend class App;
    Window(std::shared_ptr<AppCore> core, std::string label)
        : core_(std::move(core)), label_(std::move(label)) {}
    std::shared_ptr<AppCore> core_;
    std::string label_;
};

using RunHandler = std::function<void(const App&, RunEvent)>;

class App {
public:
    // Application-wide state registered on the builder, found by type.
    template <class T> T& state() const { return *static_cast<T*>(find_state(typeid(T))); }

    std::optional<Window> get_window(std::string_view label) const;

    // UI thread only.
    Status set_menu(const Menu& menu) const;
    Status create_window(const WindowSettings& settings) const;

    // Runs the event loop; when it ends, delivers RunEvent::Exit and ends the process.
    [[noreturn]] void run(const RunHandler& handler) const;

private:
    friend class Builder;
    explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
    void* find_state(std::type_index type) const;
    std::shared_ptr<AppCore> core_;
};

using SecondInstanceHandler =
    std::function<void(const App&, const ForwardedArgs& argv, const std::string& cwd)>;
using MenuHandler = std::function<void(const App&, const MenuEvent&)>;
using SetupStep = std::function<Status(const App&)>;
using FirstInstanceStep = std::function<void(const App&)>;
using PageLostHandler = std::function<void(const App&, const std::string& label)>;

class Builder {
public:
    Builder();

    Builder& single_instance(SecondInstanceHandler handler);
    template <class T> Builder& manage() {
        add_state(typeid(T), std::make_shared<T>());
        return *this;
    }
    Builder& on_menu_event(MenuHandler handler);
    // Runs as soon as this launch knows it is the first instance, before the user interface
    // is loaded, so that whatever it starts runs beside that loading. The application has no
    // window and no menu yet; its state is there.
    Builder& on_first_instance(FirstInstanceStep step);
    Builder& setup(SetupStep step);
    // UI thread: a window's page kept dying (its web process crashed again and again) and the
    // window is back on its start page.
    Builder& on_page_lost(PageLostHandler handler);

    // Claims the single-instance name (a second instance forwards its arguments and exits with
    // status 0 here), runs the first-instance step and loads the user interface. From then on
    // SIGTERM, SIGINT and SIGHUP end the event loop as closing the last window does, once it
    // runs.
    Result<App> build(const Context& context);

    // Application-wide state registered here, also when building failed.
    template <class T> T& state() const { return App(core_).state<T>(); }

private:
    void add_state(std::type_index type, std::shared_ptr<void> state);
    std::shared_ptr<AppCore> core_;
};

} // namespace platform
