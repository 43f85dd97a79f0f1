#include "engine_launcher.h"
#include "platform/os_error.h"
#include "test_support.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

int open_descriptor_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Lines the probe printed before it started waiting.
std::vector<std::string> probe_report(int fd) {
    std::vector<std::string> lines;
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "waiting")
            return lines;
        lines.push_back(std::move(line));
        line.clear();
    }
    return lines;
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("launcher-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

} // namespace

TEST(EnginePath, IsTheEngineBesideTheExecutable) {
    EXPECT_EQ(engine_path_beside("/opt/x/shell"), "/opt/x/orvel-backend");
    EXPECT_EQ(engine_path_beside("/usr/lib/orvel-vt/orvel-vt"), "/usr/lib/orvel-vt/orvel-backend");
    EXPECT_EQ(engine_path_beside("/shell"), "/orvel-backend");
    EXPECT_EQ(engine_path_beside("shell"), std::nullopt);
}

TEST(SpawnProgram, GivesTheChildPipesNullStderrAndNothingElse) {
    ::setenv("FD_PROBE_MARKER", "inherited", 1);
    ::unsetenv("FD_PROBE_IGNORE_EOF");
    // A descriptor the shell's libraries might leave open without close-on-exec.
    platform::UniqueFd stray(::open("/dev/urandom", O_RDONLY));
    ASSERT_TRUE(stray);

    auto child = spawn_program(FD_PROBE);
    ASSERT_TRUE(child.ok()) << child.error().message;
    const auto lines = probe_report(child->stdout_read.get());

    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    std::map<std::string, std::string> fds;
    for (const auto& line : lines)
        if (line.starts_with("fd "))
            fds[line.substr(3, line.find(' ', 3) - 3)] = line.substr(line.find(' ', 3) + 1);
    EXPECT_EQ(lines.at(0), "argc=1");
    EXPECT_EQ(lines.at(1), std::string("cwd=") + cwd);
    EXPECT_EQ(lines.at(2), "env=inherited");
    ASSERT_EQ(fds.size(), 3u) << "the child holds only its three standard streams";
    EXPECT_TRUE(fds["0"].starts_with("pipe:"));
    EXPECT_TRUE(fds["1"].starts_with("pipe:"));
    EXPECT_EQ(fds["2"], "/dev/null");

    // The shell-side ends are close-on-exec.
    EXPECT_TRUE(::fcntl(child->stdin_write.get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(child->stdout_read.get(), F_GETFD) & FD_CLOEXEC);

    // Standard input delivers nothing until the shell closes its end.
    child->stdin_write.reset();
    EXPECT_EQ(read_all(child->stdout_read.get()), "eof\n");
    int status = 0;
    ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SpawnProgram, FailureReturnsTheOsErrorAndLeavesNothingOpen) {
    TempDir dir;
    const auto not_executable = dir.path / "orvel-backend";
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
    const Case cases[] = {
        {dir.path / "missing", ENOENT},
        {not_executable, EACCES},
        {dir.path, EACCES},
        {garbage, ENOEXEC},
    };
    for (const auto& c : cases) {
        const int before = open_descriptor_count();
        auto child = spawn_program(c.program);
        ASSERT_FALSE(child.ok()) << c.program;
        EXPECT_EQ(child.error().message, platform::os_error_text(c.error));
        EXPECT_EQ(open_descriptor_count(), before) << c.program;
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child was left behind";
}

TEST(SpawnProgram, TheChildDiesWithTheProcessThatStartedIt) {
    // A stand-in shell that starts a child which ignores end-of-file, says its pid, and waits.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::setenv("FD_PROBE_IGNORE_EOF", "1", 1);
        auto child = spawn_program(FD_PROBE);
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
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        return line.substr(line.rfind(')') + 2, 1) == "Z";
    };
    for (int i = 0; i < 1000 && !gone(); ++i)
        ::usleep(1000);
    EXPECT_TRUE(gone()) << "the child outlived its parent by a second";
}

TEST(OsErrorText, IsTheDescriptionThenTheNumber) {
    EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(platform::os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(platform::os_error_text(ENOEXEC), "Exec format error (os error 8)");
}
