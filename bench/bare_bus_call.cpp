// Reference for the benchmarks: the least GIO program that makes one ExecuteCallback call to a
// bus name and waits for the reply.
//   bare_bus_call BUS_NAME OBJECT_PATH [COUNT]   with COUNT empty strings as argv instead of one
#include <cstdlib>
#include <gio/gio.h>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return 2;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return 1;
    GVariant* args;
    if (argc == 4) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        for (long i = std::atol(argv[3]); i > 0; --i)
            g_variant_builder_add(&builder, "s", "");
        args = g_variant_new("(ass)", &builder, "/");
    } else {
        const char* one[] = {argv[0], nullptr};
        args = g_variant_new("(^ass)", one, "/");
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, argv[1], argv[2], "org.SingleInstance.DBus", "ExecuteCallback", args, nullptr,
        G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, nullptr);
    if (!reply)
        return 1;
    g_variant_unref(reply);
    g_object_unref(bus);
    return 0;
}
