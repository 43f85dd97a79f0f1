/*
 * Tests how one launch becomes the running instance and how later launches hand it their arguments
 * over D-Bus. Table tests cover the bus names, the bus address and the UTF-8 repair that arguments
 * need before they can travel. The fixture tests each start a private bus, claim the name, then
 * forward to it or call it as a raw peer; the first instance's callback runs on another thread and
 * passes its data to the test under a mutex. The closing tests cover claims with no reachable bus
 * or with invalid names.
 */
#include "platform/single_instance.h"
#include "platform/utf8.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using platform::BusNames;
using platform::InstanceClaim;

TEST(SingleInstanceNames, DeriveFromTheIdentifier) {
    struct Case {
        const char* identifier;
        BusNames names;
    };
    // The bus name keeps hyphens, but an element of an object path may hold only letters, digits
    // and underscores. So "a.b-c.d" gives the path "/a/b_c/d/SingleInstance", with dots turned
    // into slashes and the hyphen into an underscore.
    const Case cases[] = {
        {"ai.orvel.vt", {"ai.orvel.vt.SingleInstance", "/ai/orvel/vt/SingleInstance"}},
        {"a.b-c.d", {"a.b-c.d.SingleInstance", "/a/b_c/d/SingleInstance"}},
        {"com.my-app.x-y", {"com.my-app.x-y.SingleInstance", "/com/my_app/x_y/SingleInstance"}},
    };
    for (const auto& c : cases) {
        const auto names = platform::single_instance_names(c.identifier);
        EXPECT_EQ(names.bus_name, c.names.bus_name);
        EXPECT_EQ(names.object_path, c.names.object_path);
        // GLib's own validators confirm that the derived names are legal, not merely equal to the
        // table.
        EXPECT_TRUE(g_dbus_is_name(names.bus_name.c_str()));
        EXPECT_TRUE(g_variant_is_object_path(names.object_path.c_str()));
    }
}

TEST(SessionBusAddress, FollowsTheEnvironmentThenTheRuntimeDirectory) {
    using platform::session_bus_address;
    EXPECT_EQ(session_bus_address("unix:path=/x", "/run/user/7", 7), "unix:path=/x");
    // A variable that is set but empty is returned as it is; the fallbacks apply when the pointer
    // is null.
    EXPECT_EQ(session_bus_address("", "/run/user/7", 7), "");
    EXPECT_EQ(session_bus_address(nullptr, "/tmp/rt", 7), "unix:path=/tmp/rt/bus");
    // The user id is used only when both pointers are null. In the case above, the directory
    // /tmp/rt wins over user 7.
    EXPECT_EQ(session_bus_address(nullptr, nullptr, 1000), "unix:path=/run/user/1000/bus");
}

TEST(Utf8, LossyConversionReplacesEachMaximalIllFormedPart) {
    // The replacement character U+FFFD, encoded in UTF-8.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Bytes that form a correct start of a sequence share one replacement, and a byte that cannot
    // continue it begins a new part. "\xe2\x82" is a valid start cut short, so it gives one. After
    // "\xed" the next byte may be at most 0x9f, so "\xed\xa0\x80" breaks into three parts, and
    // "\xf4\x90" breaks because 0x8f is the limit after "\xf4".
    const Case cases[] = {
        {"plain /dir", "plain /dir"},
        {"caf\xc3\xa9 \xf0\x9f\x9a\x80", "caf\xc3\xa9 \xf0\x9f\x9a\x80"},
        {"\xff", fffd},
        {"a\xe2\x82", "a" + fffd}, // truncated three-byte sequence: one replacement
        {"\xe2\x82"
         "A",
         fffd + "A"},
        {"\xc0\x80", fffd + fffd},            // overlong
        {"\xed\xa0\x80", fffd + fffd + fffd}, // surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xf0\x9f\x9a", fffd},
        {"\x80\x80", fffd + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::to_utf8_lossy(c.bytes), c.text);
        // The conversion changes nothing in well-formed input, so equal columns in the table mean
        // that the bytes were valid.
        EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.bytes == c.text);
        EXPECT_TRUE(platform::is_valid_utf8(platform::to_utf8_lossy(c.bytes)));
    }
}

// Gives each test a bus daemon of its own, so a claimed name cannot clash with the user's session
// or with another test. The tests reach it through address_, and names_ holds the one name they
// compete for.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        // The address is known only once the daemon is up, so it is read after the start and
        // copied into the string.
        address_ = g_test_dbus_get_bus_address(bus_);
    }
    void TearDown() override {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    // Opens a new connection on each call, so each result is a separate peer with its own unique
    // bus name. The message-bus flag makes GLib perform the greeting that assigns that name.
    // Errors are dropped and show up as a null pointer.
    platform::GObjectPtr<GDBusConnection> connect() {
        return platform::GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
    }

    GTestDBus* bus_ = nullptr;
    std::string address_;
    const BusNames names_ = platform::single_instance_names("ai.orvel.test");
};

TEST_F(PrivateBus, FirstClaimsSecondForwardsOnTheWorkerThread) {
    std::mutex mutex;
    std::condition_variable called;
    std::vector<std::string> got_argv;
    std::string got_cwd;
    std::thread::id callback_thread;
    // The callback captures locals by reference and runs on another thread, so it writes them
    // under the mutex. It takes a copy of the arguments for the test to read after the call has
    // ended.
    auto first = platform::claim_single_instance(
        names_, address_,
        [&](const platform::ForwardedArgs& argv, const std::string& cwd, const std::string&) {
            std::lock_guard lock(mutex);
            got_argv = argv.copy();
            got_cwd = cwd;
            callback_thread = std::this_thread::get_id();
            called.notify_one();
        });
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->role, InstanceClaim::Role::First);

    // Claiming twice within one process still gives two roles, because the bus grants a name to a
    // connection and not to a process.
    auto second = platform::claim_single_instance(names_, address_, [](auto, auto, auto) {});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->role, InstanceClaim::Role::Second);

    // The last argument is not valid UTF-8, which D-Bus strings must be, so it arrives with "\xff"
    // replaced by U+FFFD.
    const std::vector<std::string> args = {"orvel-vt", "--flag", "x\xff"};
    auto forwarded = platform::forward_to_running_instance(names_, address_, args);
    ASSERT_TRUE(forwarded.ok()) << forwarded.error().message;
    EXPECT_TRUE(*forwarded);

    std::unique_lock lock(mutex);
    // The predicate covers a callback that ran before the wait began as well as spurious wake-ups.
    // The time limit turns a lost call into a failure instead of a hang.
    ASSERT_TRUE(called.wait_for(lock, std::chrono::seconds(10), [&] { return !got_argv.empty(); }));
    EXPECT_EQ(got_argv, (std::vector<std::string>{"orvel-vt", "--flag", "x\xef\xbf\xbd"}));
    char cwd[4096];
    // The forward sends the caller's working directory, which here is that of this same process.
    EXPECT_EQ(got_cwd, ::getcwd(cwd, sizeof cwd));
    EXPECT_NE(callback_thread, std::this_thread::get_id());
}

TEST_F(PrivateBus, PeersGetProperRepliesForEveryKindOfCall) {
    auto first = platform::claim_single_instance(names_, address_, [](auto, auto, auto) {});
    ASSERT_EQ(first->role, InstanceClaim::Role::First);
    auto peer = connect();
    ASSERT_TRUE(peer);

    // Calls the claimed object as an outside program would and returns the reply, or null with the
    // error filled in. The null reply type accepts any answer, so each block checks the type or
    // content itself. A floating body is consumed by the call and needs no release.
    auto call = [&](const char* interface, const char* method, GVariant* body,
                    platform::GErrorPtr& error) {
        return platform::GVariantPtr(g_dbus_connection_call_sync(
            peer.get(), names_.bus_name.c_str(), names_.object_path.c_str(), interface, method,
            body, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, platform::out(error)));
    };
    {
        platform::GErrorPtr error;
        const char* argv[] = {"a", "b", nullptr};
        // The format "^as" builds a string array from a null-terminated C array, and the final "s"
        // is the working directory, so the body has the type (ass).
        auto reply = call("org.SingleInstance.DBus", "ExecuteCallback",
                          g_variant_new("(^ass)", argv, "/"), error);
        ASSERT_TRUE(reply) << error->message;
        EXPECT_STREQ(g_variant_get_type_string(reply.get()), "()");
    }
    {
        platform::GErrorPtr error;
        // The method exists but takes a string array and a string, so a single string must be
        // refused as invalid arguments.
        auto reply =
            call("org.SingleInstance.DBus", "ExecuteCallback", g_variant_new("(s)", "x"), error);
        ASSERT_FALSE(reply);
        EXPECT_TRUE(g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS));
    }
    {
        platform::GErrorPtr error;
        auto reply = call("org.SingleInstance.DBus", "Other", nullptr, error);
        ASSERT_FALSE(reply);
        EXPECT_TRUE(g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD));
    }
    {
        platform::GErrorPtr error;
        auto reply = call("org.freedesktop.DBus.Introspectable", "Introspect", nullptr, error);
        ASSERT_TRUE(reply);
        const char* xml = nullptr;
        // The "&s" format borrows the text from the reply, so xml is valid only while the reply
        // lives.
        g_variant_get(reply.get(), "(&s)", &xml);
        EXPECT_NE(std::string(xml).find("<method name=\"ExecuteCallback\">"), std::string::npos);
    }
    {
        platform::GErrorPtr error;
        auto reply = call("org.freedesktop.DBus.Peer", "Ping", nullptr, error);
        EXPECT_TRUE(reply) << error->message;
    }
}

TEST_F(PrivateBus, ForwardingToANameThatServesNothingFails) {
    // This peer will own the name without exporting any object under it, like a program that took
    // the name but does not speak the protocol.
    auto squatter = connect();
    platform::GVariantPtr reply(g_dbus_connection_call_sync(
        squatter.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", names_.bus_name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    ASSERT_TRUE(reply);

    auto claim = platform::claim_single_instance(names_, address_, [](auto, auto, auto) {});
    // The role depends on who owns the name alone, so the claim comes second even though nothing
    // can answer a forward.
    ASSERT_EQ(claim->role, InstanceClaim::Role::Second);
    const auto forwarded = platform::forward_to_running_instance(names_, address_, {"orvel-vt"});
    // This is an error, unlike the successful result holding false that a released instance gives.
    ASSERT_FALSE(forwarded.ok());
    EXPECT_TRUE(forwarded.error().message.starts_with(
        "failed to forward arguments to the running instance: "))
        << forwarded.error().message;
}

// Collects what the first instance's callback is given, from the bus worker thread.
class Forwards {
public:
    // The returned callable holds a pointer to this object, which must therefore outlive the claim
    // that uses it. The tests declare it before the claim, so it is destroyed after it.
    platform::ForwardedCall callback() {
        return [this](const platform::ForwardedArgs& argv, const std::string&,
                      const std::string& token) {
            std::lock_guard lock(mutex_);
            got_.emplace_back(argv.empty() ? "" : std::string(argv[0]), token);
            changed_.notify_all();
        };
    }
    // (first argument, token) of each call so far, once `count` have come.
    std::vector<std::pair<std::string, std::string>> wait(size_t count) {
        std::unique_lock lock(mutex_);
        // After ten seconds the wait gives up and returns what has come so far, so a missing call
        // shows as a difference in the comparison.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return got_.size() >= count; });
        return got_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> got_;
};

TEST_F(PrivateBus, ALaunchsTokenReachesItsOwnCallOnlyAndOnlyOnce) {
    Forwards forwards;
    auto first = platform::claim_single_instance(names_, address_, forwards.callback());
    ASSERT_EQ(first->role, InstanceClaim::Role::First);

    // Sends one key and token in the dictionary form that the launch interface takes. That
    // interface is named after the bus name with ".Launch" added. The call blocks until the reply,
    // so the token has been handled before the next call is sent.
    auto set_platform_data = [&](GDBusConnection* peer, const char* key, const char* token) {
        GVariantBuilder data;
        g_variant_builder_init(&data, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&data, "{sv}", key, g_variant_new_string(token));
        platform::GVariantPtr reply(
            g_dbus_connection_call_sync(peer, names_.bus_name.c_str(), names_.object_path.c_str(),
                                        (names_.bus_name + ".Launch").c_str(), "SetPlatformData",
                                        g_variant_new("(a{sv})", &data), G_VARIANT_TYPE("()"),
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        ASSERT_TRUE(reply);
    };
    // Makes the forwarding call by hand on a chosen connection, so a test can decide which peer a
    // token and a call belong to. An assertion that fails in here leaves only the lambda, and the
    // test goes on.
    auto execute = [&](GDBusConnection* peer, const char* arg) {
        const char* argv[] = {arg, nullptr};
        platform::GVariantPtr reply(g_dbus_connection_call_sync(
            peer, names_.bus_name.c_str(), names_.object_path.c_str(), "org.SingleInstance.DBus",
            "ExecuteCallback", g_variant_new("(^ass)", argv, "/"), G_VARIANT_TYPE("()"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        ASSERT_TRUE(reply);
    };

    // The platform's own forward carries the launch's token.
    ASSERT_TRUE(*platform::forward_to_running_instance(names_, address_, {"launch"}, "tok-1"));
    // A token set by one peer never reaches another peer's call, and is used once.
    auto a = connect(), b = connect();
    // Peer a stores "tok-a", yet b's call in between gets no token. The first call from a takes
    // the token, and the second finds none left.
    set_platform_data(a.get(), "desktop-startup-id", "tok-a");
    execute(b.get(), "b");
    execute(a.get(), "a");
    execute(a.get(), "a again");
    // Empty or over-long tokens are not kept.
    set_platform_data(b.get(), "activation-token", "");
    execute(b.get(), "b empty");
    // The 5000-character token is beyond the accepted length, so the call that follows carries an
    // empty one.
    set_platform_data(b.get(), "activation-token", std::string(5000, 't').c_str());
    execute(b.get(), "b long");

    using Got = std::vector<std::pair<std::string, std::string>>;
    // Six calls were made, one through forward_to_running_instance and five by hand. Each call
    // waited for its reply before the next, which fixes their order here.
    EXPECT_EQ(forwards.wait(6), (Got{{"launch", "tok-1"},
                                     {"b", ""},
                                     {"a", "tok-a"},
                                     {"a again", ""},
                                     {"b empty", ""},
                                     {"b long", ""}}));
}

TEST_F(PrivateBus, AReleasedInstanceSendsLaunchesBackToClaimTheName) {
    Forwards forwards;
    auto first = platform::claim_single_instance(names_, address_, forwards.callback());
    ASSERT_EQ(first->role, InstanceClaim::Role::First);
    // From here on the name is free, while the connection in first stays open and can still be
    // addressed.
    platform::release_single_instance(*first);

    auto forwarded = platform::forward_to_running_instance(names_, address_, {"late"});
    ASSERT_TRUE(forwarded.ok()) << forwarded.error().message;
    // The forward itself succeeds; the false value tells the caller to claim the name, which then
    // makes it the first instance.
    EXPECT_FALSE(*forwarded) << "a launch is told to claim the name again";
    auto next = platform::claim_single_instance(names_, address_, [](auto, auto, auto) {});
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->role, InstanceClaim::Role::First);

    // A raw peer that calls the stopping instance directly gets an error, never a silent drop.
    auto peer = connect();
    const char* argv[] = {"x", nullptr};
    platform::GErrorPtr error;
    // The call goes to the connection's unique name, because the well-known name now belongs to
    // the new claim and would lead there.
    platform::GVariantPtr reply(g_dbus_connection_call_sync(
        peer.get(), g_dbus_connection_get_unique_name(first->connection.get()),
        names_.object_path.c_str(), "org.SingleInstance.DBus", "ExecuteCallback",
        g_variant_new("(^ass)", argv, "/"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        platform::out(error)));
    ASSERT_FALSE(reply);
    // GLib keeps the D-Bus name of a remote error inside the GError. The returned string is newly
    // allocated, so the smart pointer has to free it.
    platform::GCharPtr name(g_dbus_error_get_remote_error(error.get()));
    EXPECT_STREQ(name.get(), "ai.orvel.test.SingleInstance.Error.Closing");
    // A count of zero is met at once, so this reads the list without waiting. Both calls have
    // already been answered, and neither reached the callback.
    EXPECT_TRUE(forwards.wait(0).empty());
}

TEST(SingleInstanceClaim, WithoutAReachableBusTheLaunchIsUnguarded) {
    const auto names = platform::single_instance_names("ai.orvel.test");
    // An address that cannot be parsed, a socket that does not exist and an empty string all count
    // as having no bus. The claim succeeds with its own role instead of an error, so a launch can
    // go on without the guard.
    for (const char* address : {"not an address", "unix:path=/nonexistent/orvel/bus", ""}) {
        auto claim = platform::claim_single_instance(names, address, [](auto, auto, auto) {});
        ASSERT_TRUE(claim.ok()) << address;
        EXPECT_EQ(claim->role, InstanceClaim::Role::Unguarded) << address;
    }
}

TEST(SingleInstanceClaim, InvalidNamesFail) {
    // These break the rules for bus names: an empty first element, an empty element in the middle,
    // and an element that starts with a digit.
    for (const char* identifier : {"", "a..b", "0a.b"}) {
        // The bus address is unreachable too, and a valid name would give the unguarded role
        // there. A failure therefore shows that the name is judged even without a bus.
        auto claim =
            platform::claim_single_instance(platform::single_instance_names(identifier),
                                            "unix:path=/nonexistent/bus", [](auto, auto, auto) {});
        EXPECT_FALSE(claim.ok()) << identifier;
    }
}
