// One shell per user session, guarded on the D-Bus session bus. The first launch owns
// "<identifier>.SingleInstance" and serves org.SingleInstance.DBus.ExecuteCallback(as argv,
// s cwd); a later launch forwards its arguments and working directory there. Beside it, on the
// same object, "<identifier>.SingleInstance.Launch".SetPlatformData(a{sv}) lets a launch hand
// over its activation token first, for its own ExecuteCallback only.
#pragma once

#include "forwarded_args.h"
#include "gobject_ptr.h"
#include "result.h"

#include <functional>
#include <gio/gio.h>
#include <memory>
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

// `activation_token` is the token the same launch handed over before its call, or empty.
using ForwardedCall = std::function<void(const ForwardedArgs& argv, const std::string& cwd,
                                         const std::string& activation_token)>;

struct Served;

struct InstanceClaim {
    enum class Role { First, Second, Unguarded };
    Role role = Role::Unguarded;
    // The first instance's connection, serving the object for the rest of the run.
    GObjectPtr<GDBusConnection> connection;
    std::string bus_name;
    std::shared_ptr<Served> served;
};

// Serves the object, then asks for the name. `on_call` runs on the connection's worker thread.
// Fails only when the names derived from the identifier are not valid on the bus.
Result<InstanceClaim> claim_single_instance(const BusNames& names, const std::string& address,
                                            ForwardedCall on_call);

// For a first instance whose event loop has ended: forwards are refused from now on with an
// error that sends the launch back to claiming, and the name is given up, so that a launch made
// while this one stops its engine becomes the next first instance.
void release_single_instance(InstanceClaim& claim);

// The second instance's forward over a new connection; waits for the reply. True once the
// running instance has taken it; false when that instance is going away and the name should be
// claimed again. A non-empty `activation_token` travels ahead of the call, on the same
// connection.
Result<bool> forward_to_running_instance(const BusNames& names, const std::string& address,
                                         const std::vector<std::string>& args,
                                         const std::string& activation_token = {});

// The launch's activation token: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID. Both are
// taken out of the environment, so nothing this process starts can reuse a spent token; a
// token from XDG_ACTIVATION_TOKEN is put back as DESKTOP_STARTUP_ID, the one variable GTK 3
// reads for the first window. Call it before any other thread exists.
std::string take_activation_token();

} // namespace platform
