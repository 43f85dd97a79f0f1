// Reference for the benchmarks: the least GIO service that owns a bus name and answers
// ExecuteCallback with an empty reply, reading nothing of the call.
//   bare_bus_service BUS_NAME OBJECT_PATH     prints "ready" once it owns the name
#include <cstdio>
#include <gio/gio.h>

namespace {

const char* introspection = "<node><interface name='org.SingleInstance.DBus'>"
                            "<method name='ExecuteCallback'><arg type='as' direction='in'/>"
                            "<arg type='s' direction='in'/></method></interface></node>";

void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
             GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    if (!bus || !node)
        return 1;
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, argv[2], node->interfaces[0], &vtable, nullptr,
                                           nullptr, nullptr))
        return 1;
    g_bus_own_name_on_connection(
        bus, argv[1], G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const char*, gpointer) { std::exit(1); }, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
