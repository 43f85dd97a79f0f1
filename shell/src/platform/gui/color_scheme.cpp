// Keeps GTK's dark preference in step with the desktop by asking the Settings portal once over the
// session bus, then listening for its change signal. If there is no bus or the read fails, it
// follows the GSettings key instead, so one source or the other drives prefer_dark, not both. The
// portal read is asynchronous, and the subscription or the settings object stays in place to catch
// later changes.
#define G_LOG_DOMAIN "orvel-color-scheme"

#include "color_scheme.h"

#include "../gobject_ptr.h"
#include "session_bus.h"

#include <cstring>
#include <gio/gio.h>
#include <gtk/gtk.h>

namespace platform {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* gnome_interface = "org.gnome.desktop.interface";

void prefer_dark(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", gboolean(dark),
                 nullptr);
}

// The portal's value: 1 prefers dark, 0 (no preference) and 2 (prefers light) do not. Older
// portals wrap it in one more variant.
void apply_portal_value(GVariant* value) {
    // Holding a reference of its own lets the loop swap each wrapper for its content while the
    // caller keeps its value. For a variant holding a variant holding uint32 1, two turns reach
    // the number and dark is preferred; any other final type leaves the preference as it was.
    GVariantPtr inner(g_variant_ref(value));
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
        inner.reset(g_variant_get_variant(inner.get()));
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32))
        prefer_dark(g_variant_get_uint32(inner.get()) == 1);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) {
    const char* name_space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    // The &s strings are borrowed from parameters, while v hands over a new reference, which owned
    // releases.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    const GVariantPtr owned(value);
    if (std::strcmp(name_space, appearance) == 0 && std::strcmp(key, "color-scheme") == 0)
        apply_portal_value(value);
}

void apply_gnome_setting(GSettings* settings) {
    const GCharPtr scheme(g_settings_get_string(settings, "color-scheme"));
    prefer_dark(std::strcmp(scheme.get(), "prefer-dark") == 0);
}

// Without a portal: GNOME's setting, where its schema is installed.
void follow_gnome_setting() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    const GSettingsSchemaPtr schema(
        source ? g_settings_schema_source_lookup(source, gnome_interface, TRUE) : nullptr);
    // g_settings_new aborts the process for a schema that is not installed, and reading a missing
    // key aborts too, so both are checked first.
    if (!schema || !g_settings_schema_has_key(schema.get(), "color-scheme"))
        return;
    static const GObjectPtr<GSettings> settings(g_settings_new(gnome_interface));
    g_signal_connect(
        settings.get(), "changed::color-scheme",
        G_CALLBACK(+[](GSettings* s, const char*, gpointer) { apply_gnome_setting(s); }), nullptr);
    // GSettings promises change signals for a key only once it has been read with a handler
    // connected, so this first read comes after the connect.
    apply_gnome_setting(settings.get());
}

void on_portal_read(GObject* source, GAsyncResult* result, gpointer) {
    auto* bus = G_DBUS_CONNECTION(source);
    GErrorPtr error;
    const GVariantPtr reply(g_dbus_connection_call_finish(bus, result, out(error)));
    if (!reply) { // no portal, or one without the setting
        g_debug("no colour scheme from the Settings portal: %s", error->message);
        follow_gnome_setting();
        return;
    }
    // Matching on the first argument lets through this namespace's signals alone; the handler
    // still has to check the key.
    g_dbus_connection_signal_subscribe(bus, portal_name, settings_interface, "SettingChanged",
                                       portal_path, appearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                       on_setting_changed, nullptr, nullptr);
    const GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    apply_portal_value(value.get());
}

} // namespace

void follow_desktop_color_scheme() {
    with_session_bus([](GDBusConnection* bus) {
        if (!bus) {
            follow_gnome_setting();
            return;
        }
        g_dbus_connection_call(bus, portal_name, portal_path, settings_interface, "Read",
                               g_variant_new("(ss)", appearance, "color-scheme"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               on_portal_read, nullptr);
    });
}

} // namespace platform
