/*
 * Checks how work reaches the UI thread and how window raises are merged and paced. The test's own
 * thread plays the UI thread: closures are posted to it and, where they are queued, run_loop_until
 * turns the default GLib main context until one of them sets `done`. The PendingRaises tests need
 * no loop, because the time is passed in: `add` records a request for a window, and `take` removes
 * it and sets the moment from which that window's next wait is counted.
 */
#include "platform/pending_raises.h"
#include "platform/ui_thread.h"

#include <atomic>
#include <chrono>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Runs the default main context, as the UI thread does, until `done` or a time limit.
void run_loop_until(const std::atomic<bool>& done) {
    const gint64 limit = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // The iteration must not block, or an idle context could hold the test past its ten-second
    // limit. When nothing was ready, a 1 ms sleep keeps the wait from spinning.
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
        // `i` is captured by value because the closures run after this loop has ended.
        for (int i = 0; i < 100; ++i)
            platform::run_on_ui_thread([&, i] {
                wrong_thread = wrong_thread || std::this_thread::get_id() != ui;
                order.push_back(i);
                done = order.size() == 100;
            });
    }); // the worker never waits for the UI thread
    // Joining before the loop is turned means all 100 closures are queued by then; if posting
    // waited for the UI thread, this would hang.
    worker.join();
    run_loop_until(done);
    ASSERT_TRUE(done);
    EXPECT_FALSE(wrong_thread);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(RunOnUiThread, OnTheUiThreadItRunsDuringTheCall) {
    bool ran = false;
    // Owning the default context makes this thread the UI thread. Nothing turns the loop
    // afterwards, so `ran` is true only if the closure ran inside the call.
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
    // Both closures are queued, background first, before the loop starts, so priority and not
    // arrival decides the order.
    worker.join();
    run_loop_until(done);
    EXPECT_EQ(order, (std::vector<std::string>{"normal", "background"}));
}

TEST(RunOnUiThread, DelayedWorkWaitsItsTimeAndThenRuns) {
    std::atomic<bool> done{false};
    const gint64 posted = g_get_monotonic_time();
    gint64 ran = 0;
    g_main_context_acquire(nullptr); // on the UI thread too, it is queued rather than run
    platform::run_on_ui_thread_after(std::chrono::milliseconds(50), [&] {
        ran = g_get_monotonic_time();
        done = true;
    });
    EXPECT_FALSE(done);
    g_main_context_release(nullptr);
    run_loop_until(done);
    ASSERT_TRUE(done);
    // GLib's clock counts microseconds, so 50 ms is 50,000. `posted` is read before the call,
    // which keeps the measured gap from coming out short.
    EXPECT_GE(ran - posted, 50 * 1000);
}

TEST(PendingRaises, ManyRequestsMergeIntoOnePendingRaise) {
    using platform::RaiseKind;
    platform::PendingRaises raises;
    const auto now = platform::PendingRaises::Clock::now();
    // The first request asks for a post; every later one merges until it has been taken.
    EXPECT_TRUE(raises.add("main", RaiseKind::Unminimize, "", now));
    // `add` gives an empty optional when it merged and a delay when a post is needed, so even a
    // delay of zero counts as true here.
    EXPECT_FALSE(raises.add("main", RaiseKind::Focus, "tok-1", now));
    for (int i = 0; i < 100000; ++i)
        EXPECT_FALSE(raises.add("main", i % 2 ? RaiseKind::Focus : RaiseKind::Unminimize, "", now));
    EXPECT_FALSE(raises.add("main", RaiseKind::Focus, "tok-2", now));
    EXPECT_TRUE(raises.add("other", RaiseKind::Focus, "", now)) << "windows are apart";

    auto raise = raises.take("main", now);
    ASSERT_TRUE(raise);
    EXPECT_TRUE(raise->unminimize);
    EXPECT_TRUE(raise->focus);
    EXPECT_EQ(raise->activation_token, "tok-2") << "the newest launch's token, kept by empties";
    EXPECT_FALSE(raises.take("main", now)) << "taken once";

    // After the take, the next request posts again, and starts with nothing of the last one.
    EXPECT_TRUE(raises.add("main", RaiseKind::Focus, "", now + std::chrono::seconds(1)));
    raise = raises.take("main", now + std::chrono::seconds(1));
    ASSERT_TRUE(raise);
    EXPECT_FALSE(raise->unminimize);
    EXPECT_EQ(raise->activation_token, "");
}

TEST(PendingRaises, AWindowIsRaisedAtMostOncePerInterval) {
    using namespace std::chrono_literals;
    using platform::min_raise_interval;
    using platform::RaiseKind;
    platform::PendingRaises raises;
    const auto start = platform::PendingRaises::Clock::now();
    struct Case {
        std::chrono::milliseconds since_last_take;
        std::chrono::milliseconds wait;
    };
    // The wait is what remains of the interval: 30 ms after a take it is the interval less 30 ms,
    // and from the full interval onwards it is zero, not negative.
    for (const auto& [since, wait] :
         {Case{0ms, min_raise_interval}, Case{30ms, min_raise_interval - 30ms},
          Case{min_raise_interval, 0ms}, Case{5s, 0ms}}) {
        ASSERT_TRUE(raises.add("main", RaiseKind::Focus, "", start));
        ASSERT_TRUE(raises.take("main", start));
        EXPECT_EQ(raises.add("main", RaiseKind::Focus, "", start + since), std::optional(wait))
            << since.count() << " ms after the last raise";
        EXPECT_EQ(raises.add("other", RaiseKind::Focus, "", start + since), std::optional(0ms))
            << "another window keeps its own pace";
        // Without this take the request would still be pending, and the next case's first `add`
        // would merge and fail its assertion.
        raises.take("main", start - 1h); // clears it without pacing the next case
        raises.take("other", start - 1h);
    }
}
