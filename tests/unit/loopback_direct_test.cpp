// The GIO module that WebKit's network process loads: loopback is never proxied, and every
// other address gets what the user's own resolver says.
#include "platform/gobject_ptr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::GErrorPtr;
using platform::GObjectPtr;

constexpr const char* proxy = "http://proxy.test:3128";

// The user's own resolver, as GIO would have chosen it: a proxy for every address. It stands
// in for the system's (GNOME's settings, libproxy), which are left out of this process.
void fake_user_resolver_iface_init(GProxyResolverInterface* iface) {
    iface->is_supported = [](GProxyResolver*) -> gboolean {
        return TRUE;
    };
    iface->lookup = [](GProxyResolver*, const char*, GCancellable*, GError**) -> char** {
        const char* const list[] = {proxy, nullptr};
        return g_strdupv(const_cast<char**>(list));
    };
    iface->lookup_async = [](GProxyResolver* self, const char*, GCancellable* cancellable,
                             GAsyncReadyCallback callback, gpointer data) {
        GObjectPtr<GTask> task(g_task_new(self, cancellable, callback, data));
        const char* const list[] = {proxy, nullptr};
        g_task_return_pointer(task.get(), g_strdupv(const_cast<char**>(list)),
                              reinterpret_cast<GDestroyNotify>(g_strfreev));
    };
    iface->lookup_finish = [](GProxyResolver*, GAsyncResult* result, GError** error) {
        return static_cast<char**>(g_task_propagate_pointer(G_TASK(result), error));
    };
}

// Registered by hand, once (a C++ static): GLib's own once-macros would run their locking in
// this file, where ThreadSanitizer sees only half of it.
GType fake_user_resolver_type() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(GObjectClass);
        info.instance_size = sizeof(GObject);
        const GType registered =
            g_type_register_static(G_TYPE_OBJECT, "FakeUserResolver", &info, GTypeFlags(0));
        GInterfaceInfo resolver{};
        resolver.interface_init = reinterpret_cast<GInterfaceInitFunc>(
            reinterpret_cast<void (*)()>(fake_user_resolver_iface_init));
        g_type_add_interface_static(registered, G_TYPE_PROXY_RESOLVER, &resolver);
        return registered;
    }();
    return type;
}

GObjectPtr<GProxyResolver> loopback_direct() {
    // Only this module (as the shell hands it to WebKit's network process) and the fake.
    g_setenv("GIO_MODULE_DIR", LOOPBACK_MODULE_DIR "/no-system-modules", TRUE);
    g_setenv("GIO_EXTRA_MODULES", LOOPBACK_MODULE_DIR, TRUE);
    g_unsetenv("GIO_USE_PROXY_RESOLVER");
    (void)g_vfs_get_default(); // GIO registers its extension points and loads its modules
    g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME, fake_user_resolver_type(),
                                   "fake-user", 500);
    GProxyResolver* chosen = g_proxy_resolver_get_default();
    if (g_strcmp0(G_OBJECT_TYPE_NAME(chosen), "OrvelLoopbackDirect") != 0)
        return nullptr;
    return GObjectPtr<GProxyResolver>(G_PROXY_RESOLVER(g_object_ref(chosen)));
}

std::string first(char** proxies) {
    std::string answer = proxies && proxies[0] ? proxies[0] : "(none)";
    g_strfreev(proxies);
    return answer;
}

struct Case {
    const char* uri;
    std::string expected;
};

const Case cases[] = {
    {"http://127.0.0.1:8788/", "direct://"},
    {"http://127.0.0.1:8788/setup?x=1#y", "direct://"},
    {"http://127.42.0.9/", "direct://"},
    {"http://[::1]:8788/", "direct://"},
    {"http://localhost:8788/", "direct://"},
    {"http://app.localhost/", "direct://"},
    {"http://example.com/", proxy},
    {"http://127.0.0.1.example.com/", proxy},
    {"http://localhost.example.com/", proxy},
    {"http://10.0.0.1/", proxy},
    {"http://[::2]/", proxy},
};

} // namespace

TEST(LoopbackDirect, LoopbackGoesDirectAndEverythingElseToTheUsersResolver) {
    const auto resolver = loopback_direct();
    ASSERT_TRUE(resolver) << "the module in " << LOOPBACK_MODULE_DIR << " is not GIO's choice";
    EXPECT_TRUE(g_proxy_resolver_is_supported(resolver.get()));
    for (const auto& c : cases) {
        GErrorPtr error;
        EXPECT_EQ(
            first(g_proxy_resolver_lookup(resolver.get(), c.uri, nullptr, platform::out(error))),
            c.expected)
            << c.uri << (error ? error->message : "");
    }
}

TEST(LoopbackDirect, AsynchronousLookupsAnswerTheSame) {
    const auto resolver = loopback_direct();
    ASSERT_TRUE(resolver);
    for (const auto& c : cases) {
        struct Answer {
            std::string proxy;
            bool done = false;
        } answer;
        g_proxy_resolver_lookup_async(
            resolver.get(), c.uri, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                answer->proxy = first(
                    g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, nullptr));
                answer->done = true;
            },
            &answer);
        while (!answer.done)
            g_main_context_iteration(nullptr, TRUE);
        EXPECT_EQ(answer.proxy, c.expected) << c.uri;
    }
}
