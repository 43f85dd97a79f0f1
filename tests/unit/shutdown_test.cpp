/*
 * Starts a real probe process, stops it with stop_engine and checks how long that took, what the
 * probe printed and how it ended. The helper waits until the probe reads its standard input before
 * it starts the clock, then collects the exit status and the remaining output. One test lets the
 * probe leave at end of file and the other makes it stay until it is killed.
 */
#include "platform/spawn.h"
#include "shutdown.h"
#include "state.h"
#include "test_support.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

struct Stopped {
    std::chrono::steady_clock::duration took;
    int status;
    std::string output;
};

Stopped start_and_stop(bool ignore_eof) {
    // The child inherits the environment at the spawn, so this comes first; clearing the variable
    // undoes a setting left by an earlier test.
    if (ignore_eof)
        ::setenv("FD_PROBE_IGNORE_EOF", "1", 1);
    else
        ::unsetenv("FD_PROBE_IGNORE_EOF");
    auto child = platform::spawn_piped(FD_PROBE);
    // An empty result has a duration of zero, so the 300 ms check fails if the probe did not
    // start.
    if (!child.ok())
        return {};
    // Wait until it is up and reading its standard input.
    std::string seen;
    char c;
    // Reading one byte at a time leaves whatever follows "waiting\n" in the pipe for read_all.
    while (seen.find("waiting\n") == std::string::npos &&
           ::read(child->stdout_read.get(), &c, 1) == 1)
        seen += c;
    const auto start = std::chrono::steady_clock::now();
    stop_engine(EngineChild{child->pid, std::move(child->stdin_write)});
    const auto took = std::chrono::steady_clock::now() - start;
    int status = 0;
    ::waitpid(child->pid, &status, 0);
    return {took, status, read_all(child->stdout_read.get())};
}

} // namespace

TEST(StopEngine, AnEngineLeavingOnEndOfFileStillGetsTheFullGracePeriod) {
    const auto stopped = start_and_stop(false);
    // An exited child stays a zombie until the helper's waitpid, so its pid cannot pass to another
    // process during the grace period.
    EXPECT_GE(stopped.took, 300ms);
    EXPECT_EQ(stopped.output, "eof\n");
    EXPECT_TRUE(WIFEXITED(stopped.status)) << "it left on its own before the kill";
}

TEST(StopEngine, AnEngineIgnoringEndOfFileIsKilledAfterTheGracePeriod) {
    const auto stopped = start_and_stop(true);
    EXPECT_GE(stopped.took, 300ms);
    EXPECT_EQ(stopped.output, "eof\n");
    // The signal number has a meaning only for a process that a signal ended, hence the assertion
    // first.
    ASSERT_TRUE(WIFSIGNALED(stopped.status));
    EXPECT_EQ(WTERMSIG(stopped.status), SIGKILL);
}
