#define G_LOG_DOMAIN "orvel-downloads"

#include "download_notice.h"

#include "../gobject_ptr.h"
#include "body_markup.h"
#include "default_handler.h"
#include "notification_server.h"
#include "session_bus.h"

#include <cstdint>
#include <cstring>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <utility>

namespace platform {
namespace {

// Saved files by the server's notification id, while their notifications may be acted on.
std::map<std::uint32_t, std::string>& told() {
    static std::map<std::uint32_t, std::string> files;
    return files;
}

// The file manager opens the folder with the file selected; without one that speaks
// FileManager1, the folder alone opens in the default handler.
void show_in_folder(GDBusConnection* bus, const std::string& path) {
    const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri)
        return;
    const char* items[] = {uri.get(), nullptr};
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
            GErrorPtr error;
            const GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
            if (!reply) {
                g_debug("the file manager did not show the file: %s", error->message);
                open_with_default_handler(gdk_display_get_default(), *folder);
            }
        },
        new std::string([&] {
            const GCharPtr dir(g_path_get_dirname(path.c_str()));
            const GCharPtr dir_uri(g_filename_to_uri(dir.get(), nullptr, nullptr));
            return std::string(dir_uri ? dir_uri.get() : "");
        }()));
}

void on_server_signal(GDBusConnection* bus, const char*, const char*, const char*,
                      const char* signal, GVariant* parameters, gpointer) {
    std::uint32_t id = 0;
    // Whatever the server sends is checked for its types before it is read.
    if (std::strcmp(signal, "ActionInvoked") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        auto found = told().find(id);
        if (found == told().end())
            return;
        if (std::strcmp(action, "show") == 0) {
            show_in_folder(bus, found->second);
        } else {
            const GCharPtr uri(g_filename_to_uri(found->second.c_str(), nullptr, nullptr));
            if (uri)
                open_with_default_handler(gdk_display_get_default(), uri.get());
        }
    } else if (std::strcmp(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        g_variant_get(parameters, "(uu)", &id, nullptr);
        told().erase(id);
    }
}

void notify(GDBusConnection* bus, const std::string& path, bool markup) {
    static bool subscribed = false;
    if (!std::exchange(subscribed, true))
        g_dbus_connection_signal_subscribe(
            bus, notification_server::name, notification_server::interface, nullptr,
            notification_server::path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_server_signal, nullptr,
            nullptr);
    const GCharPtr name(g_filename_display_basename(path.c_str()));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const char* action : {"default", "Open", "open", "Open", "show", "Show in Folder"})
        g_variant_builder_add(&actions, "s", action);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(g_get_prgname()));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("transfer.complete"));
    const char* app_name = g_get_application_name();
    // The file's name is text: escaped where the server reads markup.
    const std::string body = notification_body(name.get(), markup);
    g_dbus_connection_call(
        bus, notification_server::name, notification_server::path, notification_server::interface,
        "Notify",
        g_variant_new("(susssasa{sv}i)", app_name ? app_name : "", 0u, g_get_prgname(),
                      "Download finished", body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> file(static_cast<std::string*>(data));
            GErrorPtr error;
            const GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
            if (!reply) {
                g_debug("the download's notification was not shown: %s", error->message);
                return;
            }
            std::uint32_t id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            told()[id] = *file;
        },
        new std::string(path));
}

} // namespace

void tell_download_finished(const std::string& path) {
    with_session_bus([path](GDBusConnection* bus) {
        if (bus)
            with_body_markup(bus, [path, bus](bool markup) { notify(bus, path, markup); });
    });
}

} // namespace platform
