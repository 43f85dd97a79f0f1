/*
 * Exercises a queue whose two ends are separate movable objects, each of which tells the other
 * when it is destroyed. Strings go in through the sender and come out in order through a receive
 * call that takes a deadline. An empty result means either that the sender has gone or that the
 * deadline passed, so the tests tell the two apart by the time taken.
 */
#include "report_queue.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {
auto soon() {
    return std::chrono::steady_clock::now() + 5s;
}
} // namespace

TEST(ReportQueue, DeliversInOrderAndThenReportsTheSendersEnd) {
    auto [sender, receiver] = report_queue::make();
    {
        // Moving the sender into this block ends its life at the closing brace, while both strings
        // are still queued.
        auto gone = std::move(sender);
        EXPECT_TRUE(gone.send("a"));
        EXPECT_TRUE(gone.send("b"));
    }
    EXPECT_EQ(receiver.receive_until(soon()), "a");
    EXPECT_EQ(receiver.receive_until(soon()), "b");
    const auto start = std::chrono::steady_clock::now();
    // The deadline is 60 seconds away, so returning in under 30 shows that the sender's end woke
    // the receiver.
    EXPECT_EQ(receiver.receive_until(std::chrono::steady_clock::now() + 60s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(ReportQueue, AnOpenEmptyQueueWaitsUntilTheDeadline) {
    auto [sender, receiver] = report_queue::make();
    const auto start = std::chrono::steady_clock::now();
    // The sender is still alive here, which leaves the deadline as the one thing that can end the
    // wait.
    EXPECT_EQ(receiver.receive_until(start + 150ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST(ReportQueue, AReceiverWakesForASendFromAnotherThread) {
    auto [sender, receiver] = report_queue::make();
    std::thread producer([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(50ms);
        s.send("late");
    });
    EXPECT_EQ(receiver.receive_until(soon()), "late");
    producer.join();
}

TEST(ReportQueue, SendsFailOnceTheReceiverHasGone) {
    auto [sender, receiver] = report_queue::make();
    EXPECT_FALSE(sender.receiver_gone());
    // The by-value parameter takes over the receiver and destroys it as the call finishes.
    const auto drop = [](report_queue::Receiver gone) {
        (void)gone;
    };
    drop(std::move(receiver));
    EXPECT_TRUE(sender.receiver_gone());
    EXPECT_FALSE(sender.send("dropped"));
}
