/*
 * Starts real child processes through spawn_piped and checks what they inherit, how failures are
 * reported and when they die. Most tests spawn a probe that prints its arguments, directory,
 * environment, descriptors and signal masks, says "waiting", and then reads standard input until
 * end of file. The helpers read that report up to the "waiting" line, after which a test closes
 * the input pipe and reaps the child. Reaping matters beyond each test, because two of them assert
 * that this process has no children left.
 */
#include "platform/os_error.h"
#include "platform/spawn.h"
#include "test_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The count includes the descriptor that the directory iterator itself holds. It is there on each
// call, so comparing two counts is still exact.
int open_descriptor_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Maps a descriptor number to its target. The line "fd 0 pipe:[5]" has its second space at index
// 4, which gives the key "0" and the value "pipe:[5]".
std::map<std::string, std::string> descriptors(const std::vector<std::string>& report) {
    std::map<std::string, std::string> fds;
    for (const auto& line : report)
        if (line.starts_with("fd "))
            fds[line.substr(3, line.find(' ', 3) - 3)] = line.substr(line.find(' ', 3) + 1);
    return fds;
}

// Lines the probe printed before it started waiting.
std::vector<std::string> probe_report(int fd) {
    std::vector<std::string> lines;
    std::string line;
    char c;
    // Reads single bytes so that nothing after the "waiting" line is taken from the pipe; a later
    // read_all depends on finding the rest there. If the child ends early, the lines read so far
    // are returned.
    while (::read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "waiting")
            return lines;
        lines.push_back(std::move(line));
        // A moved-from string has an unspecified value, so it is emptied before the next line is
        // built.
        line.clear();
    }
    return lines;
}

// The process id in the name keeps test processes that run at the same time apart. The destructor
// removes the directory and everything in it.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("launcher-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

} // namespace

TEST(SpawnPiped, GivesTheChildPipesNullStderrAndNothingElse) {
    ::setenv("FD_PROBE_MARKER", "inherited", 1);
    ::unsetenv("FD_PROBE_IGNORE_EOF");
    // A descriptor the shell's libraries might leave open without close-on-exec.
    platform::UniqueFd stray(::open("/dev/urandom", O_RDONLY));
    ASSERT_TRUE(stray);

    auto child = platform::spawn_piped(FD_PROBE);
    ASSERT_TRUE(child.ok()) << child.error().message;
    const auto lines = probe_report(child->stdout_read.get());

    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    auto fds = descriptors(lines);
    EXPECT_EQ(lines.at(0), "argc=1");
    EXPECT_EQ(lines.at(1), std::string("cwd=") + cwd);
    EXPECT_EQ(lines.at(2), "env=inherited");
    // The stray descriptor above is open without close-on-exec, so a plain fork and exec would
    // have passed it on as a fourth entry.
    ASSERT_EQ(fds.size(), 3u) << "the child holds only its three standard streams";
    EXPECT_TRUE(fds["0"].starts_with("pipe:"));
    EXPECT_TRUE(fds["1"].starts_with("pipe:"));
    EXPECT_EQ(fds["2"], "/dev/null");

    // The shell-side ends are close-on-exec.
    EXPECT_TRUE(::fcntl(child->stdin_write.get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(child->stdout_read.get(), F_GETFD) & FD_CLOEXEC);

    // Standard input delivers nothing until the shell closes its end.
    child->stdin_write.reset();
    // End of file arrives only when the last write end is closed, so this also shows that the
    // child holds no copy of its own input pipe.
    EXPECT_EQ(read_all(child->stdout_read.get()), "eof\n");
    int status = 0;
    ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SpawnPiped, FailureReturnsTheOsErrorAndLeavesNothingOpen) {
    TempDir dir;
    const auto not_executable = dir.path / "orvel-backend";
    // The temporary stream closes at the end of the statement. The text is then on file before the
    // spawn, and no open writer can make the exec fail for another reason.
    std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";
    ::chmod(not_executable.c_str(), 0644);
    const auto garbage = dir.path / "garbage";
    std::ofstream(garbage) << "\x7f"
                              "ELF but not really";
    ::chmod(garbage.c_str(), 0755);

    struct Case {
        fs::path program;
        int error;
    };
    // In order: no such file, a file without execute permission, a directory, and an executable
    // file whose content the kernel cannot load.
    const Case cases[] = {
        {dir.path / "missing", ENOENT},
        {not_executable, EACCES},
        {dir.path, EACCES},
        {garbage, ENOEXEC},
    };
    for (const auto& c : cases) {
        const int before = open_descriptor_count();
        auto child = platform::spawn_piped(c.program);
        ASSERT_FALSE(child.ok()) << c.program;
        // The message is the text of the exact error number, so the reason for a failed exec comes
        // back to the caller.
        EXPECT_EQ(child.error().message, platform::os_error_text(c.error));
        EXPECT_EQ(open_descriptor_count(), before) << c.program;
    }
    // With no children at all waitpid returns -1. A child still running would give 0, and an
    // unreaped one its pid.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child was left behind";
}

TEST(SpawnPiped, TheChildDiesWithTheProcessThatStartedIt) {
    // A stand-in shell that starts a child which ignores end-of-file, says its pid, and waits.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::setenv("FD_PROBE_IGNORE_EOF", "1", 1);
        auto child = platform::spawn_piped(FD_PROBE);
        // A failed spawn is sent as -1, which the check for a positive pid in the parent then
        // catches.
        const pid_t pid = child.ok() ? child->pid : -1;
        (void)!::write(report[1], &pid, sizeof pid);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), ssize_t(sizeof child));
    ::close(report[0]);
    ASSERT_GT(child, 0);

    ::kill(shell, SIGKILL); // nothing of the stand-in can act any more
    ASSERT_EQ(::waitpid(shell, nullptr, 0), shell);
    // The child was re-parented, so it cannot be waited for: watch /proc instead.
    const auto gone = [child] {
        // A missing file means that the process has been reaped, and the state "Z" means that it
        // is dead but not yet reaped. The state follows the last closing parenthesis, since a
        // command name may contain some itself: in "12 (sh) Z" that is at index 6 and the state at
        // 8.
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        return line.substr(line.rfind(')') + 2, 1) == "Z";
    };
    for (int i = 0; i < 10000 && !gone(); ++i) // at once, really; ten seconds only on a hang
        ::usleep(1000);
    EXPECT_TRUE(gone()) << "the child outlived its parent";
}

TEST(SpawnPiped, AClosedStandardStreamIsNeverMistakenForAPipeEnd) {
    // In a process of its own per case, with descriptor 0, 1 or 2 closed as a launcher may
    // leave it: the pipes and the null device still land where they belong.
    for (int closed = 0; closed < 3; ++closed) {
        // The fork keeps the closed descriptor out of the test runner. The copy leaves through
        // _exit, so it neither returns into the test framework nor flushes buffers it shares with
        // the parent.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(closed);
            auto child = platform::spawn_piped(FD_PROBE);
            if (!child)
                ::_exit(10);
            auto fds = descriptors(probe_report(child->stdout_read.get()));
            // The kernel hands out the lowest free number, so with 0 closed a new pipe end can
            // itself become descriptor 0. Comparing the two targets makes sure that input and
            // output are different pipes. Exit code 10 stands for a failed spawn and 11 for wrong
            // descriptors.
            const bool right = fds.size() == 3 && fds["0"].starts_with("pipe:") &&
                               fds["1"].starts_with("pipe:") && fds["2"] == "/dev/null" &&
                               fds["0"] != fds["1"];
            child->stdin_write.reset();
            ::waitpid(child->pid, nullptr, 0);
            ::_exit(right ? 0 : 11);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "descriptor " << closed
            << " closed: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
}

TEST(SpawnPiped, TheChildLeadsItsOwnGroupWithDefaultSignalsAndNoneBlocked) {
    ::unsetenv("FD_PROBE_IGNORE_EOF");
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved_pipe = {};
    struct sigaction saved_hup = {};
    ::sigaction(SIGPIPE, &ignore, &saved_pipe);
    ::sigaction(SIGHUP, &ignore, &saved_hup);
    sigset_t blocked, saved_mask;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask);
    // Ignored signals and the blocked mask survive an exec, so they are set up before this call
    // and the child has to reset them. The parent's settings are restored straight after it,
    // before an assertion could leave the test.
    auto child = platform::spawn_piped(FD_PROBE);
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    ::sigaction(SIGPIPE, &saved_pipe, nullptr);
    ::sigaction(SIGHUP, &saved_hup, nullptr);
    ASSERT_TRUE(child.ok()) << child.error().message;

    const auto lines = probe_report(child->stdout_read.get());
    // Each mask is printed as hexadecimal bits, one for each signal, so all zeros means that none
    // is blocked; the next check says the same for ignored signals.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SigBlk:\t0000000000000000"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SigIgn:\t0000000000000000"), lines.end());
    // A group id equal to the pid marks the leader of the group.
    EXPECT_EQ(::getpgid(child->pid), child->pid);
    EXPECT_NE(::getpgid(child->pid), ::getpgrp());
    child->stdin_write.reset();
    ASSERT_EQ(::waitpid(child->pid, nullptr, 0), child->pid);
}

TEST(SpawnPiped, WithheldVariablesAreAllTheChildMisses) {
    ::setenv("FD_PROBE_MARKER", "withheld", 1);
    auto child = platform::spawn_piped(FD_PROBE, {"FD_PROBE_MARKE", "FD_PROBE_MARKER"});
    ASSERT_TRUE(child.ok()) << child.error().message;
    const auto lines = probe_report(child->stdout_read.get());
    EXPECT_EQ(lines.at(2), "env="); // withheld by its exact name, not a prefix of it
    EXPECT_EQ(lines.at(1).substr(0, 4), "cwd=");
    child->stdin_write.reset();
    ASSERT_EQ(::waitpid(child->pid, nullptr, 0), child->pid);
}

TEST(SpawnPiped, FromAnyThreadButTheMainOneItFailsAndStartsNothing) {
    // The parent-death signal would follow that thread's end, not the process's.
    std::optional<platform::Result<platform::SpawnedChild>> from_worker;
    // The join comes before the result is read, so the two threads do not touch it at the same
    // time.
    std::thread([&] { from_worker = platform::spawn_piped(FD_PROBE); }).join();
    ASSERT_TRUE(from_worker);
    EXPECT_FALSE(from_worker->ok());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child was started";
    // The same call succeeds from the main thread, which ties the failure above to the calling
    // thread and not to the probe.
    auto from_main = platform::spawn_piped(FD_PROBE);
    ASSERT_TRUE(from_main.ok()) << from_main.error().message;
    from_main->stdin_write.reset();
    ASSERT_EQ(::waitpid(from_main->pid, nullptr, 0), from_main->pid);
}
