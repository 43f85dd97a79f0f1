// The GTK 3 side of the platform, built as the module that only a first instance loads. It
// shows the windows, and loads WebKit's side (web_side.h) once the first is on screen.
#include "../gui.h"
#include "app_window.h"
#include "color_scheme.h"
#include "display_loss.h"
#include "session_end.h"
#include "web_side.h"
#include "window_icon.h"

#include <cstdio>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <utility>
#include <vector>

extern "C" __attribute__((visibility("default"))) platform::Gui*
orvel_create_gui(const char* identifier, const char* name, bool sandbox, std::string* error);

namespace platform {
namespace {

// The web module, beside this one, by absolute path: no search path is involved. Never
// unloaded: its code runs until the process ends.
Web* load_web(const char* identifier, bool sandbox, RaiseWindow raise, const GuiHooks& hooks,
              std::string* error) {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&orvel_create_gui), &self) || !self.dli_fname) {
        *error = "cannot locate the window module";
        return nullptr;
    }
    std::string path = self.dli_fname;
    path = path.substr(0, path.rfind('/') + 1) + web_module_name;
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    auto create =
        module ? reinterpret_cast<CreateWebFunction>(dlsym(module, create_web_symbol)) : nullptr;
    if (!create) {
        const char* why = dlerror();
        *error = why ? why : "no entry point";
        return nullptr;
    }
    return create(identifier, sandbox, std::move(raise), &hooks);
}

class GtkGui final : public Gui {
public:
    GtkGui(const char* identifier, bool sandbox) : identifier_(identifier), sandbox_(sandbox) {}

    void set_menu(const Menu& menu) override { menu_ = menu; }

    Status open_window(const WindowSettings& settings) override {
        if (!web_ && likely_origin_.empty())
            likely_origin_ = settings.likely_app_origin; // the first window's
        auto window = std::make_unique<AppWindow>(settings, menu_, hooks_);
        GtkWidget* widget = window->widget();
        windows_.insert_or_assign(settings.label, std::move(window));
        g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                             static_cast<GtkGui*>(self)->window_destroyed(w);
                         }),
                         this);
        // Mapping the window takes a while; done from the loop right after the current callback,
        // it no longer delays what the caller does next (starting the engine, in the setup
        // step).
        pending_show_.push_back(settings.label);
        if (pending_show_.size() == 1)
            g_idle_add_full(G_PRIORITY_HIGH, show_pending, this, nullptr);
        return Ok{};
    }

    void navigate(const std::string& label, const std::string& uri) override {
        if (auto* window = find(label))
            window->load_uri(uri);
    }
    void evaluate_script(const std::string& label, const std::string& script) override {
        if (auto* window = find(label))
            window->evaluate_script(script);
    }
    void show_start_page(const std::string& label) override {
        if (auto* window = find(label))
            window->show_start_page();
    }
    void allow_notifications(const std::string& origin_uri) override {
        if (!web_) {
            // Granted as the web side starts, before its first process.
            origins_to_allow_.push_back(origin_uri);
            return;
        }
        if (web_->allow_notifications(origin_uri))
            for (const auto& [label, window] : windows_)
                window->renew_page_process();
    }
    void unminimize(const std::string& label) override {
        if (auto* window = find(label))
            window->unminimize();
    }
    void focus(const std::string& label, const std::string& activation_token) override {
        if (auto* window = find(label))
            window->focus(activation_token);
    }

    void run(GuiHooks hooks) override {
        hooks_ = std::move(hooks);
        watch_display_loss(gdk_display_get_default(), [this] {
            keep_what_is_open();
            hooks_.display_lost();
        });
        follow_session_end(identifier_, [this] { hooks_.session_ending(); });
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer self) {
                static_cast<GtkGui*>(self)->hooks_.ready();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        gtk_main();
        keep_what_is_open();
    }

    void quit() override { gtk_main_quit(); }

private:
    // The run ends (a signal, the last window's close, the display gone): what is still open
    // is kept as it is, and nothing half-downloaded is left behind.
    void keep_what_is_open() {
        for (const auto& [label, window] : windows_)
            window->save_state();
        if (web_)
            web_->discard_unfinished_downloads();
    }

    static gboolean show_pending(gpointer self) {
        auto* gui = static_cast<GtkGui*>(self);
        for (const auto& label : std::exchange(gui->pending_show_, {}))
            if (auto* window = gui->find(label))
                window->show([gui, label] { gui->add_view(label); });
        return G_SOURCE_REMOVE;
    }

    // WebKit is loaded, its context set up and its first web process started once a window is
    // on screen: the first frame waits for none of them.
    void add_view(const std::string& label) {
        auto* window = find(label);
        if (!window)
            return;
        if (start_web()) {
            window->add_page(*web_);
            return;
        }
        const std::string name = g_get_application_name();
        window->show_failure("The pages could not start",
                             name + " cannot show its pages: a part of it is missing or damaged. " +
                                 "Reinstalling " + name + " usually mends it; started from a " +
                                 "terminal, it prints what failed.");
    }

    // False when the web module cannot be loaded.
    bool start_web() {
        if (web_ || !web_error_.empty())
            return web_ != nullptr;
        auto raise = [this](const std::string& label, const std::string& token) {
            if (auto* window = find(label)) {
                window->unminimize();
                window->focus(token);
            }
        };
        std::string error;
        web_.reset(load_web(identifier_.c_str(), sandbox_, raise, hooks_, &error));
        if (!web_) {
            web_error_ = error.empty() ? "unknown error" : error;
            std::fprintf(stderr, "%s: cannot load the web view: %s\n", g_get_application_name(),
                         web_error_.c_str());
            return false;
        }
        // Before its first process.
        if (!likely_origin_.empty())
            web_->expect_notifications(likely_origin_);
        for (const auto& origin : std::exchange(origins_to_allow_, {}))
            web_->allow_notifications(origin);
        return true;
    }

    AppWindow* find(const std::string& label) {
        auto found = windows_.find(label);
        return found == windows_.end() ? nullptr : found->second.get();
    }

    void window_destroyed(GtkWidget* widget) {
        for (auto it = windows_.begin(); it != windows_.end(); ++it) {
            if (it->second->widget() != widget)
                continue;
            const std::string label = it->first;
            windows_.erase(it);
            hooks_.window_destroyed(label);
            return;
        }
    }

    std::string identifier_;
    bool sandbox_;
    Menu menu_;
    GuiHooks hooks_;
    std::vector<std::string> pending_show_;
    // Until the web side starts.
    std::string likely_origin_;
    std::vector<std::string> origins_to_allow_;
    // Declared before the windows, so that their pages go before it.
    std::unique_ptr<Web> web_;
    std::string web_error_; // why the web module could not be loaded
    std::map<std::string, std::unique_ptr<AppWindow>> windows_;
};

} // namespace
} // namespace platform

extern "C" __attribute__((visibility("default"))) platform::Gui*
orvel_create_gui(const char* identifier, const char* name, bool sandbox, std::string* error) {
    // The identifier names the program to the desktop: WM_CLASS, the Wayland app id, and the
    // folder of the web view's own data.
    g_set_prgname(identifier);
    gdk_set_program_class(identifier); // both halves of WM_CLASS name the desktop entry
    g_set_application_name(name);
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        *error = std::string("cannot open display") + (display ? std::string(" ") + display : "");
        return nullptr;
    }
    platform::install_default_window_icon();
    platform::style_page_area();
    // Screen readers name the application after its accessible root, which GTK 3 names after
    // the program name on every call, with no setting of its own. The program name stays the
    // identifier (it ties the window to its desktop entry); the root says the product's name.
    ATK_OBJECT_GET_CLASS(atk_get_root())->get_name = [](AtkObject*) {
        return g_get_application_name();
    };
    platform::follow_desktop_color_scheme();
    return new platform::GtkGui(identifier, sandbox);
}
