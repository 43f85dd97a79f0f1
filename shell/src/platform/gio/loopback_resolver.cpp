// A GIO module loaded by WebKit's network process: addresses on this machine's loopback
// interface are always reached directly, everything else through the resolver GIO would have
// chosen (the environment's proxy variables, GNOME's settings in any mode, a PAC file). The
// engine serves on loopback; no proxy setting can stand between the window and it.
#include "../gobject_ptr.h"

#include <cstring>
#include <gio/gio.h>
#include <string_view>

namespace {

using platform::GErrorPtr;
using platform::GObjectPtr;
using platform::GUriPtr;

struct OrvelLoopbackDirect {
    GObject parent;
    GProxyResolver* inner; // owned; null when no other resolver is usable
};
struct OrvelLoopbackDirectClass {
    GObjectClass parent_class;
};

void resolver_iface_init(GProxyResolverInterface* iface);

// clang-format off
G_DEFINE_DYNAMIC_TYPE_EXTENDED(OrvelLoopbackDirect, orvel_loopback_direct, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(G_TYPE_PROXY_RESOLVER,
                                                             resolver_iface_init))
// clang-format on

bool is_loopback(const char* uri) {
    const GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    if (!parsed)
        return false;
    const char* parsed_host = g_uri_get_host(parsed.get());
    const std::string_view host = parsed_host ? parsed_host : "";
    bool loopback = host == "localhost" || host.ends_with(".localhost");
    if (!loopback && !host.empty()) {
        const std::string name(host);
        GObjectPtr<GInetAddress> address(g_inet_address_new_from_string(name.c_str()));
        loopback = address && g_inet_address_get_is_loopback(address.get());
    }
    return loopback;
}

char** direct() {
    char** list = g_new0(char*, 2);
    list[0] = g_strdup("direct://");
    return list;
}

GProxyResolver* supported(GType type) {
    if (type == orvel_loopback_direct_get_type())
        return nullptr;
    GObjectPtr<GProxyResolver> candidate(G_PROXY_RESOLVER(g_object_new(type, nullptr)));
    return g_proxy_resolver_is_supported(candidate.get()) ? candidate.release() : nullptr;
}

// The resolver GIO would pick without this module: the one the user named (the shell moves
// GIO_USE_PROXY_RESOLVER here), else the best supported one after it.
GProxyResolver* next_resolver() {
    GIOExtensionPoint* point = g_io_extension_point_lookup(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
    if (const char* named = g_getenv("ORVEL_USERS_PROXY_RESOLVER"))
        if (GIOExtension* chosen = g_io_extension_point_get_extension_by_name(point, named))
            if (GProxyResolver* resolver = supported(g_io_extension_get_type(chosen)))
                return resolver;
    for (GList* item = g_io_extension_point_get_extensions(point); item; item = item->next) {
        if (GProxyResolver* resolver =
                supported(g_io_extension_get_type(static_cast<GIOExtension*>(item->data))))
            return resolver;
    }
    return nullptr;
}

OrvelLoopbackDirect* self_of(GProxyResolver* resolver) {
    return reinterpret_cast<OrvelLoopbackDirect*>(resolver);
}

void orvel_loopback_direct_init(OrvelLoopbackDirect* self) {
    self->inner = next_resolver();
}

void orvel_loopback_direct_finalize(GObject* object) {
    auto* self = reinterpret_cast<OrvelLoopbackDirect*>(object);
    g_clear_object(&self->inner);
    G_OBJECT_CLASS(orvel_loopback_direct_parent_class)->finalize(object);
}

void orvel_loopback_direct_class_init(OrvelLoopbackDirectClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = orvel_loopback_direct_finalize;
}

void orvel_loopback_direct_class_finalize(OrvelLoopbackDirectClass*) {
}

gboolean is_supported(GProxyResolver*) {
    return TRUE;
}

char** lookup(GProxyResolver* resolver, const char* uri, GCancellable* cancellable,
              GError** error) {
    GProxyResolver* inner = self_of(resolver)->inner;
    if (is_loopback(uri) || !inner)
        return direct();
    return g_proxy_resolver_lookup(inner, uri, cancellable, error);
}

void lookup_async(GProxyResolver* resolver, const char* uri, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer data) {
    GObjectPtr<GTask> task(g_task_new(resolver, cancellable, callback, data));
    GProxyResolver* inner = self_of(resolver)->inner;
    if (is_loopback(uri) || !inner) {
        g_task_return_pointer(task.get(), direct(), reinterpret_cast<GDestroyNotify>(g_strfreev));
        return;
    }
    g_proxy_resolver_lookup_async(
        inner, uri, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer task_data) {
            GObjectPtr<GTask> task(G_TASK(task_data));
            GErrorPtr error;
            char** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result,
                                                            platform::out(error));
            if (proxies)
                g_task_return_pointer(task.get(), proxies,
                                      reinterpret_cast<GDestroyNotify>(g_strfreev));
            else
                g_task_return_error(task.get(), error.release());
        },
        task.release()); // taken back by the callback
}

char** lookup_finish(GProxyResolver*, GAsyncResult* result, GError** error) {
    return static_cast<char**>(g_task_propagate_pointer(G_TASK(result), error));
}

void resolver_iface_init(GProxyResolverInterface* iface) {
    iface->is_supported = is_supported;
    iface->lookup = lookup;
    iface->lookup_async = lookup_async;
    iface->lookup_finish = lookup_finish;
}

} // namespace

// Above every resolver GIO ships (the desktop portal's is 90, GNOME's 80).
constexpr gint priority = 1000;

extern "C" {

G_MODULE_EXPORT void g_io_module_load(GIOModule* module) {
    // The type stays registered for the life of the process.
    g_type_module_use(G_TYPE_MODULE(module));
    orvel_loopback_direct_register_type(G_TYPE_MODULE(module));
    g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME,
                                   orvel_loopback_direct_get_type(), "orvel-loopback-direct",
                                   priority);
}

G_MODULE_EXPORT void g_io_module_unload(GIOModule*) {
}

G_MODULE_EXPORT char** g_io_module_query() {
    char** points = g_new0(char*, 2);
    points[0] = g_strdup(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
    return points;
}

} // extern "C"
