// Registers the process as a client of the session manager over D-Bus and runs one callback when
// the session ends. The steps are asynchronous: the bus connection arrives, RegisterClient returns
// an object path, and only then are that object's signals subscribed to. The callback and the path
// sit in one static Client, shared by the handlers. If the bus or the manager is absent, the chain
// stops and the callback never runs.
#define G_LOG_DOMAIN "orvel-session-end"

#include "session_end.h"

#include "../gobject_ptr.h"
#include "session_bus.h"

#include <cstring>
#include <gio/gio.h>
#include <utility>

namespace platform {
namespace {

constexpr const char* manager_name = "org.gnome.SessionManager";
constexpr const char* client_interface = "org.gnome.SessionManager.ClientPrivate";

struct Client {
    std::function<void()> ending;
    std::string path;
};

Client& client() {
    static Client registered;
    return registered;
}

// Needs the path from registration; it is called only from the signal handler, which is subscribed
// after the path is stored. No reply is awaited.
void answer_go_ahead(GDBusConnection* bus) {
    g_dbus_connection_call(bus, manager_name, client().path.c_str(), client_interface,
                           "EndSessionResponse", g_variant_new("(bs)", TRUE, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void on_client_signal(GDBusConnection* bus, const char*, const char*, const char*,
                      const char* signal, GVariant*, gpointer) {
    // This is only a question, and the logout may still be cancelled, so `ending` does not run
    // yet.
    if (std::strcmp(signal, "QueryEndSession") == 0) {
        answer_go_ahead(bus);
    } else if (std::strcmp(signal, "EndSession") == 0) {
        // The answer is sent before `ending` runs, so slow work there does not delay it.
        answer_go_ahead(bus);
        client().ending();
    } else if (std::strcmp(signal, "Stop") == 0) {
        client().ending();
    }
}

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
    auto* bus = G_DBUS_CONNECTION(source);
    GErrorPtr error;
    const GVariantPtr reply(g_dbus_connection_call_finish(bus, result, out(error)));
    if (!reply) { // no GNOME session manager: nothing to follow
        g_debug("not registered with the session manager: %s", error->message);
        return;
    }
    const char* path = nullptr;
    // "&o" borrows the string from `reply`, which is freed on return; the assignment below keeps a
    // copy.
    g_variant_get(reply.get(), "(&o)", &path);
    client().path = path;
    g_dbus_connection_signal_subscribe(bus, manager_name, client_interface, nullptr, path, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_client_signal, nullptr,
                                       nullptr);
}

} // namespace

void follow_session_end(const std::string& app_id, std::function<void()> ending) {
    // Stored before registering, because the signal handler calls it without checking that it is
    // set.
    client().ending = std::move(ending);
    // A launch by the session itself hands its client id over in the environment; it is this
    // process's alone, so nothing the shell launches gets it.
    const char* given = g_getenv("DESKTOP_AUTOSTART_ID");
    // Copied before the variable is unset, since the pointer from g_getenv may not outlast that.
    // Empty when the session did not start the app.
    std::string startup_id = given ? given : "";
    g_unsetenv("DESKTOP_AUTOSTART_ID");
    with_session_bus([app_id, startup_id](GDBusConnection* bus) {
        if (!bus)
            return;
        g_dbus_connection_call(
            bus, manager_name, "/org/gnome/SessionManager", manager_name, "RegisterClient",
            g_variant_new("(ss)", app_id.c_str(), startup_id.c_str()), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_registered, nullptr);
    });
}

} // namespace platform
