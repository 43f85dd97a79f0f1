#define G_LOG_DOMAIN "orvel-session-bus"

#include "session_bus.h"

#include "../gobject_ptr.h"

#include <utility>
#include <vector>

namespace platform {
namespace {

struct SessionBus {
    bool connecting = false;
    bool done = false;
    GObjectPtr<GDBusConnection> connection;
    std::vector<std::function<void(GDBusConnection*)>> waiting;
};

SessionBus& session_bus() {
    static SessionBus bus;
    return bus;
}

} // namespace

void with_session_bus(std::function<void(GDBusConnection*)> use) {
    SessionBus& bus = session_bus();
    if (bus.done) {
        use(bus.connection.get());
        return;
    }
    bus.waiting.push_back(std::move(use));
    if (std::exchange(bus.connecting, true))
        return;
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            SessionBus& bus = session_bus();
            GErrorPtr error;
            bus.connection.reset(g_bus_get_finish(result, out(error)));
            if (error)
                g_debug("no session bus: %s", error->message);
            // GIO's shared connection would end the process when the bus goes away; the
            // window outlives its bus, and only loses what the bus gave.
            if (bus.connection)
                g_dbus_connection_set_exit_on_close(bus.connection.get(), FALSE);
            bus.done = true;
            for (auto& use : std::exchange(bus.waiting, {}))
                use(bus.connection.get());
        },
        nullptr);
}

} // namespace platform
