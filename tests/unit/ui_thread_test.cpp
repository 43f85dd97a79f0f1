#include "platform/pending_raises.h"
#include "platform/ui_thread.h"

#include <atomic>
#include <glib.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Runs the default main context, as the UI thread does, until `done` or a time limit.
void run_loop_until(const std::atomic<bool>& done) {
    const gint64 limit = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done && g_get_monotonic_time() < limit)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
}

} // namespace

TEST(RunOnUiThread, WorkFromOtherThreadsRunsOnTheLoopThreadInOrder) {
    const auto ui = std::this_thread::get_id();
    std::vector<int> order; // touched only on the UI thread
    std::atomic<bool> done{false};
    std::atomic<bool> wrong_thread{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            platform::run_on_ui_thread([&, i] {
                wrong_thread = wrong_thread || std::this_thread::get_id() != ui;
                order.push_back(i);
                done = order.size() == 100;
            });
    }); // the worker never waits for the UI thread
    worker.join();
    run_loop_until(done);
    ASSERT_TRUE(done);
    EXPECT_FALSE(wrong_thread);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(RunOnUiThread, OnTheUiThreadItRunsDuringTheCall) {
    bool ran = false;
    g_main_context_acquire(nullptr);
    platform::run_on_ui_thread([&] { ran = true; });
    g_main_context_release(nullptr);
    EXPECT_TRUE(ran);
}

TEST(RunOnUiThread, BackgroundWorkWaitsForNormalWork) {
    std::vector<std::string> order;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        platform::run_on_ui_thread(
            [&] {
                order.push_back("background");
                done = true;
            },
            platform::UiPriority::Background);
        platform::run_on_ui_thread([&] { order.push_back("normal"); });
    });
    worker.join();
    run_loop_until(done);
    EXPECT_EQ(order, (std::vector<std::string>{"normal", "background"}));
}

TEST(PendingRaises, ManyRequestsMergeIntoOnePendingRaise) {
    using platform::RaiseKind;
    platform::PendingRaises raises;
    // The first request asks for a post; every later one merges until it has been taken.
    EXPECT_TRUE(raises.add("main", RaiseKind::Unminimize, ""));
    EXPECT_FALSE(raises.add("main", RaiseKind::Focus, "tok-1"));
    for (int i = 0; i < 100000; ++i)
        EXPECT_FALSE(raises.add("main", i % 2 ? RaiseKind::Focus : RaiseKind::Unminimize, ""));
    EXPECT_FALSE(raises.add("main", RaiseKind::Focus, "tok-2"));
    EXPECT_TRUE(raises.add("other", RaiseKind::Focus, "")) << "windows are apart";

    auto raise = raises.take("main");
    ASSERT_TRUE(raise);
    EXPECT_TRUE(raise->unminimize);
    EXPECT_TRUE(raise->focus);
    EXPECT_EQ(raise->activation_token, "tok-2") << "the newest launch's token, kept by empties";
    EXPECT_FALSE(raises.take("main")) << "taken once";

    // After the take, the next request posts again, and starts with nothing of the last one.
    EXPECT_TRUE(raises.add("main", RaiseKind::Focus, ""));
    raise = raises.take("main");
    ASSERT_TRUE(raise);
    EXPECT_FALSE(raise->unminimize);
    EXPECT_EQ(raise->activation_token, "");
}
