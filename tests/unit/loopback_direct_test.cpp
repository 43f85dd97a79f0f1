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

GObjectPtr<GProxyResolver> loopback_direct() {
    g_setenv("http_proxy", proxy, TRUE); // read by the resolver the module wraps
    g_unsetenv("no_proxy");
    g_unsetenv("NO_PROXY");
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_unsetenv("XDG_CURRENT_DESKTOP");
    // As the shell hands it to WebKit's network process.
    g_setenv("GIO_EXTRA_MODULES", LOOPBACK_MODULE_DIR, TRUE);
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
