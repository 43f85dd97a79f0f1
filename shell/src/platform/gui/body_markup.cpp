// Asks the notification server over D-Bus for its capabilities, remembers the answer for the whole
// process, and escapes body text to match. The flag handed to the callback is the one to pass on
// when the body is built.
#define G_LOG_DOMAIN "orvel-notifications"

#include "body_markup.h"

#include "../gobject_ptr.h"
#include "notification_server.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace platform {
namespace {

// Empty until a server has answered; a failed call leaves it empty, so the next caller asks again.
std::optional<bool>& known() {
    static std::optional<bool> markup;
    return markup;
}

} // namespace

void with_body_markup(GDBusConnection* bus, std::function<void(bool markup)> then) {
    if (known()) {
        // With a known answer the callback runs before this function returns; otherwise it runs
        // later, from the main loop, so callers must cope with both.
        then(*known());
        return;
    }
    g_dbus_connection_call(
        bus, notification_server::name, notification_server::path, notification_server::interface,
        "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the callback allocated for the call, so that both the failure and the
            // success path free it.
            std::unique_ptr<std::function<void(bool)>> then(
                static_cast<std::function<void(bool)>*>(data));
            GErrorPtr error;
            const GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
            if (!reply) {
                g_debug("the notification server's capabilities are unknown: %s", error->message);
                (*then)(true);
                return;
            }
            GVariantIter* list = nullptr;
            g_variant_get(reply.get(), "(as)", &list);
            const GVariantIterPtr capabilities(list);
            bool markup = false;
            const char* capability = nullptr;
            while (g_variant_iter_loop(capabilities.get(), "&s", &capability))
                markup = markup || std::strcmp(capability, "body-markup") == 0;
            known() = markup;
            (*then)(markup);
        },
        new std::function<void(bool)>(std::move(then)));
}

std::string notification_body(const char* text, bool markup) {
    if (!markup)
        return text ? text : "";
    // "a < b" becomes "a &lt; b"; null text gives an empty body.
    const GCharPtr escaped(g_markup_escape_text(text ? text : "", -1));
    return escaped.get();
}

} // namespace platform
