#include "platform/exit_watch.h"

#include <csignal>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that ends with `status` once `release` is called, so it is surely alive while the
// watch is set up.
struct HeldChild {
    pid_t pid = -1;
    int gate = -1;

    explicit HeldChild(int status) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[1]);
            char byte;
            (void)!::read(fds[0], &byte, 1);
            ::_exit(status);
        }
        ::close(fds[0]);
        gate = fds[1];
    }
    void release() const { ::close(gate); }
};

std::optional<platform::ChildExit> run_until_ended(pid_t pid, const HeldChild& child) {
    std::optional<platform::ChildExit> seen;
    if (!platform::watch_child_exit(pid, [&](const platform::ChildExit& exit) { seen = exit; }))
        return std::nullopt;
    child.release();
    const gint64 give_up = g_get_monotonic_time() + 10 * G_USEC_PER_SEC; // a hang only
    while (!seen && g_get_monotonic_time() < give_up)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    return seen;
}

} // namespace

TEST(WatchChildExit, TellsHowTheChildEndedAndLeavesItUnreaped) {
    HeldChild child(3);
    ASSERT_GT(child.pid, 0);
    const auto seen = run_until_ended(child.pid, child);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->known);
    EXPECT_FALSE(seen->signaled);
    EXPECT_EQ(seen->code, 3);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid) << "still there to be reaped";
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(WatchChildExit, AChildReapedByTheSystemEndsTheWatchWithoutHowItEnded) {
    // With SIGCHLD ignored, as some launchers leave it, the kernel reaps the child at once and
    // waitid can no longer say how it ended.
    std::signal(SIGCHLD, SIG_IGN);
    HeldChild child(3);
    ASSERT_GT(child.pid, 0);
    const auto seen = run_until_ended(child.pid, child);
    std::signal(SIGCHLD, SIG_DFL);
    ASSERT_TRUE(seen) << "the watch never ended";
    EXPECT_FALSE(seen->known);
    // The watch is gone: nothing is left to dispatch, so the loop rests.
    EXPECT_FALSE(g_main_context_iteration(nullptr, FALSE));
}
