// Reference for the benchmarks: the least GIO program that makes one ExecuteCallback call to a
// bus name and waits for the reply.
#include <gio/gio.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2; // bare_bus_call BUS_NAME OBJECT_PATH
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return 1;
    const char* args[] = {argv[0], nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, argv[1], argv[2], "org.SingleInstance.DBus", "ExecuteCallback",
        g_variant_new("(^ass)", args, "/"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return 1;
    g_variant_unref(reply);
    g_object_unref(bus);
    return 0;
}
