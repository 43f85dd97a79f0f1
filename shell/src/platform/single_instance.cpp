#include "single_instance.h"

#include "utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* interface_name = "org.SingleInstance.DBus";
constexpr const char* method_name = "ExecuteCallback";
constexpr guint32 do_not_queue = 0x4;
constexpr guint32 primary_owner = 1;
constexpr guint32 name_exists = 3;
constexpr int release_timeout_ms = 2000;

constexpr const char* launch_method = "SetPlatformData";
constexpr const char* launch_interface_suffix = ".Launch";
constexpr const char* closing_error_suffix = ".Error.Closing";

// A launch's token is kept this long for its own call, and only so many launches at a time.
constexpr gint64 token_lifetime_us = gint64{30} * G_USEC_PER_SEC;
constexpr size_t max_pending_tokens = 16;
constexpr size_t max_token_bytes = 4096;

std::string introspection_xml(const std::string& launch_interface) {
    return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
           "<node>\n"
           " <interface name=\"org.SingleInstance.DBus\">\n"
           "  <method name=\"ExecuteCallback\">\n"
           "   <arg name=\"argv\" type=\"as\" direction=\"in\"/>\n"
           "   <arg name=\"cwd\" type=\"s\" direction=\"in\"/>\n"
           "  </method>\n"
           " </interface>\n"
           " <interface name=\"" +
           launch_interface +
           "\">\n"
           "  <method name=\"SetPlatformData\">\n"
           "   <arg name=\"platform_data\" type=\"a{sv}\" direction=\"in\"/>\n"
           "  </method>\n"
           " </interface>\n"
           " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
           "  <method name=\"Introspect\">\n"
           "   <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
           "  </method>\n"
           " </interface>\n"
           " <interface name=\"org.freedesktop.DBus.Peer\">\n"
           "  <method name=\"Ping\"/>\n"
           "  <method name=\"GetMachineId\">\n"
           "   <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
           "  </method>\n"
           " </interface>\n"
           "</node>\n";
}

} // namespace

// What the filter serves. It is handed to the bus worker thread through GLib, whose own lock
// orders the hand-over; the release/acquire pair on `published` states that ordering in terms
// that thread checkers see as well.
struct Served {
    std::string object_path;
    std::string launch_interface;
    std::string closing_error;
    ForwardedCall on_call;
    std::atomic<bool> published{false};
    std::atomic<bool> closing{false};
    // The filter's own reference, dropped when the filter goes with its connection.
    std::shared_ptr<Served> kept_by_filter;

    void keep_token(std::string sender, std::string token) {
        const gint64 now = g_get_monotonic_time();
        std::lock_guard lock(tokens_mutex);
        drop_stale_tokens(now);
        std::erase_if(tokens, [&](const Token& t) { return t.sender == sender; });
        if (tokens.size() == max_pending_tokens)
            tokens.pop_front();
        tokens.push_back({std::move(sender), std::move(token), now});
    }

    // The token that `sender` handed over, once.
    std::string take_token(std::string_view sender) {
        std::lock_guard lock(tokens_mutex);
        drop_stale_tokens(g_get_monotonic_time());
        auto found = std::find_if(tokens.begin(), tokens.end(),
                                  [&](const Token& t) { return t.sender == sender; });
        if (found == tokens.end())
            return {};
        std::string token = std::move(found->token);
        tokens.erase(found);
        return token;
    }

private:
    // Tokens handed over by launches, by the unique bus name of the launch's connection.
    struct Token {
        std::string sender;
        std::string token;
        gint64 received_us;
    };
    void drop_stale_tokens(gint64 now) {
        while (!tokens.empty() && now - tokens.front().received_us > token_lifetime_us)
            tokens.pop_front();
    }
    std::mutex tokens_mutex;
    std::deque<Token> tokens;
};

namespace {

bool equals(const char* a, const char* b) {
    return a && b && std::string_view(a) == b;
}

void reply_error(GDBusConnection* connection, GDBusMessage* call, const char* name,
                 const char* text) {
    GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_error_literal(call, name, text));
    g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
}

void reply_value(GDBusConnection* connection, GDBusMessage* call, GVariant* body) {
    GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(call));
    if (body)
        g_dbus_message_set_body(reply.get(), body);
    g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
}

std::string_view sender_of(GDBusMessage* call) {
    const char* sender = g_dbus_message_get_sender(call);
    return sender ? sender : "";
}

constexpr gsize large_message_bytes = gsize{1} << 20;

// Returns freed memory to the system on the default main context (the UI thread's) once the
// message that took it has been released: freeing the largest message a bus carries (128 MiB)
// takes GDBus about a second. Requests made meanwhile merge into one.
void trim_heap_soon() {
    static std::atomic<bool> pending{false};
    if (pending.exchange(true))
        return;
    g_timeout_add_full(
        G_PRIORITY_LOW, 2000,
        [](gpointer) {
            pending.store(false);
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

void handle_execute_callback(GDBusConnection* connection, GDBusMessage* call, Served& served) {
    if (served.closing.load(std::memory_order_acquire)) {
        reply_error(connection, call, served.closing_error.c_str(),
                    "the running instance is closing; claim the name again");
        return;
    }
    GVariant* body = g_dbus_message_get_body(call);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ass)"))) {
        std::string text = "Type of message, '(";
        text += g_dbus_message_get_signature(call);
        text += ")', does not match expected type '(ass)'";
        reply_error(connection, call, "org.freedesktop.DBus.Error.InvalidArgs", text.c_str());
        return;
    }
    GVariantPtr array(g_variant_get_child_value(body, 0));
    GVariantPtr cwd(g_variant_get_child_value(body, 1));
    const std::string token = served.take_token(sender_of(call));
    served.on_call(ForwardedArgs(array.get()), g_variant_get_string(cwd.get(), nullptr), token);
    reply_value(connection, call, nullptr);
    // GDBus parses a message into blocks of its own; a large one would leave the heap grown
    // for the rest of a run that lasts all day. Given back once the message is released.
    if (g_variant_get_size(body) >= large_message_bytes)
        trim_heap_soon();
}

// A launch's platform data: its activation token, kept for that launch's own call.
void handle_set_platform_data(GDBusConnection* connection, GDBusMessage* call, Served& served) {
    GVariant* body = g_dbus_message_get_body(call);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) {
        reply_error(connection, call, "org.freedesktop.DBus.Error.InvalidArgs",
                    "SetPlatformData takes one argument, a{sv}");
        return;
    }
    GVariantPtr data(g_variant_get_child_value(body, 0));
    for (const char* key : {"activation-token", "desktop-startup-id"}) {
        GVariantPtr value(g_variant_lookup_value(data.get(), key, G_VARIANT_TYPE_STRING));
        if (!value)
            continue;
        gsize length = 0;
        const char* token = g_variant_get_string(value.get(), &length);
        if (length > 0 && length <= max_token_bytes)
            served.keep_token(std::string(sender_of(call)), token);
        break;
    }
    reply_value(connection, call, nullptr);
}

// Runs on the connection's worker thread, before GDBus's own dispatch, so calls are answered
// there without needing the UI thread's loop.
GDBusMessage* filter_calls(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                           gpointer data) {
    auto& served = *static_cast<Served*>(data);
    (void)served.published.load(std::memory_order_acquire);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        !equals(g_dbus_message_get_path(message), served.object_path.c_str()))
        return message;

    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if ((!interface || equals(interface, interface_name)) && equals(member, method_name)) {
        handle_execute_callback(connection, message, served);
    } else if (equals(interface, served.launch_interface.c_str()) &&
               equals(member, launch_method)) {
        handle_set_platform_data(connection, message, served);
    } else if (equals(interface, "org.freedesktop.DBus.Introspectable") &&
               equals(member, "Introspect")) {
        const std::string xml = introspection_xml(served.launch_interface);
        reply_value(connection, message, g_variant_new("(s)", xml.c_str()));
    } else if (equals(interface, "org.freedesktop.DBus.Peer")) {
        return message; // GDBus answers Ping and GetMachineId itself.
    } else {
        std::string text = "No such method '";
        text += member ? member : "";
        text += "'";
        reply_error(connection, message, "org.freedesktop.DBus.Error.UnknownMethod", text.c_str());
    }
    GObjectPtr<GDBusMessage> dropped(message); // the filter owns the message it drops
    return nullptr;
}

Result<GObjectPtr<GDBusConnection>> connect(const std::string& address) {
    GErrorPtr error;
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, out(error)));
    if (!connection)
        return Error{error->message};
    // A lost bus must never end the shell.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    return connection;
}

// The working directory's bytes, or nothing when it cannot be determined (it was removed, or
// is out of reach).
std::string current_directory() {
    std::string buffer(256, '\0');
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

} // namespace

BusNames single_instance_names(std::string_view identifier) {
    BusNames names;
    names.bus_name = std::string(identifier) + ".SingleInstance";
    std::string path = names.bus_name;
    for (char& c : path)
        if (c == '.')
            c = '/';
    for (char& c : path)
        if (c == '-')
            c = '_';
    names.object_path = path.starts_with('/') ? path : "/" + path;
    return names;
}

std::string session_bus_address(const char* bus_address_env, const char* runtime_dir_env,
                                unsigned euid) {
    if (bus_address_env)
        return bus_address_env;
    if (runtime_dir_env)
        return std::string("unix:path=") + runtime_dir_env + "/bus";
    return "unix:path=/run/user/" + std::to_string(euid) + "/bus";
}

Result<InstanceClaim> claim_single_instance(const BusNames& names, const std::string& address,
                                            ForwardedCall on_call) {
    InstanceClaim claim;
    if (!g_dbus_is_supported_address(address.c_str(), nullptr))
        return claim; // unguarded
    if (!g_dbus_is_name(names.bus_name.c_str()) || g_dbus_is_unique_name(names.bus_name.c_str()))
        return Error{"invalid bus name: " + names.bus_name};
    if (!g_variant_is_object_path(names.object_path.c_str()))
        return Error{"invalid object path: " + names.object_path};

    auto connection = connect(address);
    if (!connection)
        return claim; // unguarded: no bus to meet other launches on

    // Serve the object before asking for the name, so a launch that finds the name taken
    // always finds the object behind it.
    auto served = std::make_shared<Served>();
    served->object_path = names.object_path;
    served->launch_interface = names.bus_name + launch_interface_suffix;
    served->closing_error = names.bus_name + closing_error_suffix;
    served->on_call = std::move(on_call);
    served->kept_by_filter = served;
    served->published.store(true, std::memory_order_release);
    g_dbus_connection_add_filter(connection->get(), filter_calls, served.get(), [](gpointer data) {
        // Moved out first, so the last reference (if it is) ends outside the object.
        const std::shared_ptr<Served> last = std::move(static_cast<Served*>(data)->kept_by_filter);
    });

    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", names.bus_name.c_str(), do_not_queue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out(error)));
    if (!reply)
        return claim;
    guint32 code = 0;
    g_variant_get(reply.get(), "(u)", &code);
    if (code == primary_owner) {
        claim.role = InstanceClaim::Role::First;
        claim.connection = std::move(*connection);
        claim.bus_name = names.bus_name;
        claim.served = std::move(served);
    } else if (code == name_exists) {
        claim.role = InstanceClaim::Role::Second;
    }
    return claim;
}

void release_single_instance(InstanceClaim& claim) {
    if (claim.role != InstanceClaim::Role::First)
        return;
    claim.served->closing.store(true, std::memory_order_release);
    // Without a reply the name stays ours until the process ends; launches meanwhile retry.
    GVariantPtr reply(g_dbus_connection_call_sync(
        claim.connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", claim.bus_name.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, release_timeout_ms, nullptr, nullptr));
}

Result<bool> forward_to_running_instance(const BusNames& names, const std::string& address,
                                         const std::vector<std::string>& args,
                                         const std::string& activation_token) {
    auto connection = connect(address);
    if (!connection)
        return Error{connection.error().message};

    if (!activation_token.empty()) {
        // Not waited for: the bus delivers it before the call below, which leaves from the
        // same connection, and a peer that does not know the method is unaffected.
        const std::string token = to_utf8_lossy(activation_token);
        GVariantBuilder data;
        g_variant_builder_init(&data, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&data, "{sv}", "activation-token",
                              g_variant_new_string(token.c_str()));
        g_dbus_connection_call(connection->get(), names.bus_name.c_str(), names.object_path.c_str(),
                               (names.bus_name + launch_interface_suffix).c_str(), launch_method,
                               g_variant_new("(a{sv})", &data), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, nullptr, nullptr);
    }

    GVariantBuilder argv;
    g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
    for (const auto& arg : args)
        g_variant_builder_add(&argv, "s", to_utf8_lossy(arg).c_str());

    const std::string cwd = to_utf8_lossy(current_directory());

    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection->get(), names.bus_name.c_str(), names.object_path.c_str(), interface_name,
        method_name, g_variant_new("(ass)", &argv, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, out(error)));
    if (reply)
        return true;
    // The instance that held the name is stopping, or has already left the bus.
    GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
    const std::string_view name = remote ? remote.get() : "";
    if (name == names.bus_name + closing_error_suffix ||
        name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return false;
    return Error{std::string("failed to forward arguments to the running instance: ") +
                 error->message};
}

std::string take_activation_token() {
    std::string token;
    if (const char* xdg = std::getenv("XDG_ACTIVATION_TOKEN"); xdg && *xdg)
        token = xdg;
    else if (const char* startup = std::getenv("DESKTOP_STARTUP_ID"); startup && *startup)
        token = startup;
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    if (token.empty())
        ::unsetenv("DESKTOP_STARTUP_ID");
    else
        ::setenv("DESKTOP_STARTUP_ID", token.c_str(), 1);
    return token;
}

} // namespace platform

namespace platform {

size_t ForwardedArgs::size() const {
    return g_variant_n_children(static_cast<GVariant*>(const_cast<void*>(strings_)));
}

std::string_view ForwardedArgs::operator[](size_t index) const {
    const char* text = nullptr;
    g_variant_get_child(static_cast<GVariant*>(const_cast<void*>(strings_)), index, "&s", &text);
    return text;
}

std::vector<std::string> ForwardedArgs::copy() const {
    std::vector<std::string> strings;
    strings.reserve(size());
    for (size_t i = 0; i < size(); ++i)
        strings.emplace_back((*this)[i]);
    return strings;
}

} // namespace platform
