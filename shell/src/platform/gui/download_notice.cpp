// Sends a notification for a saved file and remembers its path under the id that comes back, so
// that a later action signal can be traced to the file. "show" asks the file manager over the
// session bus and falls back to opening the folder; other actions open the file itself. The signal
// handlers are set up once, before the first notification is sent.
#define G_LOG_DOMAIN "orvel-downloads"

#include "download_notice.h"

#include "../gobject_ptr.h"
#include "default_handler.h"
#include "notification_client.h"
#include "session_bus.h"

#include <cstdint>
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
            // Takes over the string allocated for this call, so it is freed whether the call
            // succeeded or not.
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
            // Worked out now because path is a reference that may be gone when the reply comes:
            // /home/u/a.pdf gives the URI of /home/u.
            const GCharPtr dir(g_path_get_dirname(path.c_str()));
            const GCharPtr dir_uri(g_filename_to_uri(dir.get(), nullptr, nullptr));
            return std::string(dir_uri ? dir_uri.get() : "");
        }()));
}

void on_action(std::uint32_t id, const std::string& action) {
    auto found = told().find(id);
    // An id with no stored path, such as one whose entry was erased, is ignored.
    if (found == told().end())
        return;
    if (action == "show") {
        // The path is copied into the callback, since the entry may be erased before the bus
        // arrives.
        with_session_bus([path = found->second](GDBusConnection* bus) {
            if (bus)
                show_in_folder(bus, path);
        });
        return;
    }
    const GCharPtr uri(g_filename_to_uri(found->second.c_str(), nullptr, nullptr));
    if (uri)
        open_with_default_handler(gdk_display_get_default(), uri.get());
}

} // namespace

void tell_download_finished(const std::string& path) {
    // The static's initialiser runs on the first call alone, so the handlers are not registered
    // again for later downloads.
    static const bool following = [] {
        follow_notification_signals({on_action, nullptr, [](std::uint32_t id) {
                                         told().erase(id);
                                     }});
        return true;
    }();
    (void)following;
    const GCharPtr name(g_filename_display_basename(path.c_str()));
    NotificationRequest request;
    request.summary = "Download finished";
    request.body = name.get(); // the file's name is text
    request.actions = {{"default", "Open"}, {"open", "Open"}, {"show", "Show in Folder"}};
    request.category = "transfer.complete";
    // Without an id no action could be matched to the file, so no path is kept.
    send_notification(g_get_prgname(), std::move(request), [path](std::optional<std::uint32_t> id) {
        if (id)
            told()[*id] = path;
    });
}

} // namespace platform
