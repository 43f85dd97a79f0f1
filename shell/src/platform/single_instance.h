// One shell per user session, guarded on the D-Bus session bus. The first launch owns
// "<identifier>.SingleInstance" and serves org.SingleInstance.DBus.ExecuteCallback(as argv,
// s cwd); a later launch forwards its arguments and working directory there.
#pragma once

#include "gobject_ptr.h"
#include "result.h"

#include <functional>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct BusNames {
    std::string bus_name;
    std::string object_path;
};

BusNames single_instance_names(std::string_view identifier);

// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus, else /run/user/<euid>/bus.
std::string session_bus_address(const char* bus_address_env, const char* runtime_dir_env,
                                unsigned euid);

using ForwardedCall =
    std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;

struct InstanceClaim {
    enum class Role { First, Second, Unguarded };
    Role role = Role::Unguarded;
    // The first instance's connection, serving the object for the rest of the run.
    GObjectPtr<GDBusConnection> connection;
};

// Serves the object, then asks for the name. `on_call` runs on the connection's worker thread.
// Fails only when the names derived from the identifier are not valid on the bus.
Result<InstanceClaim> claim_single_instance(const BusNames& names, const std::string& address,
                                            ForwardedCall on_call);

// The second instance's forward over a new connection; waits for the reply.
Status forward_to_running_instance(const BusNames& names, const std::string& address,
                                   const std::vector<std::string>& args);

} // namespace platform
