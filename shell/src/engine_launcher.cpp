#include "engine_launcher.h"

#include "platform/os_error.h"
#include "platform/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

[[noreturn]] void report_and_exit(int report, int error) {
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// The child side of the start, between fork and exec: async-signal-safe calls only, since the
// shell has other threads. A failing step writes its errno to `report` and ends the child.
[[noreturn]] void exec_engine(const char* program, int input, int output, int report, pid_t shell) {
    const auto fail = [report](int error) {
        report_and_exit(report, error);
    };
    // However the shell ends (a crash, SIGKILL), the kernel kills the engine with it. If the
    // shell died before this took effect, the engine has already been handed to init.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail(errno);
    if (::getppid() != shell)
        ::_exit(127);
    // Default handling for every signal, whatever the shell's libraries have set for
    // themselves. SIGKILL, SIGSTOP and the C library's own signals refuse; that is expected.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &default_action, nullptr);

    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0)
        fail(errno);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDERR_FILENO) < 0)
        fail(errno);
    // GTK and WebKit leave some descriptors open across exec; the engine gets none of them.
    // `report` is close-on-exec and stays until the exec has happened.
    ::syscall(SYS_close_range, STDERR_FILENO + 1, report - 1, 0);
    ::syscall(SYS_close_range, report + 1, ~0U, 0);

    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};
    ::execve(program, argv, environ);
    report_and_exit(report, errno);
}

// A pipe whose ends are close-on-exec and never one of the standard streams, so that placing
// them on 0 and 1 in the child cannot overwrite one with the other.
platform::Result<std::array<platform::UniqueFd, 2>> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return platform::Error{platform::os_error_text(errno)};
    std::array<platform::UniqueFd, 2> pipe{platform::UniqueFd(ends[0]),
                                           platform::UniqueFd(ends[1])};
    for (auto& end : pipe) {
        if (end.get() > STDERR_FILENO)
            continue;
        platform::UniqueFd moved(::fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!moved)
            return platform::Error{platform::os_error_text(errno)};
        end = std::move(moved);
    }
    return pipe;
}

// Blocks every signal on the calling thread for its lifetime, so that nothing runs the shell's
// handlers in the child before it has reset them.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

} // namespace

std::optional<std::string> engine_path_beside(const std::string& exe_path) {
    return platform::path_beside(exe_path, engine_file_name);
}

platform::Result<SpawnedChild> spawn_program(const std::string& program) {
    auto input = make_pipe();
    if (!input)
        return input.error();
    auto output = make_pipe();
    if (!output)
        return output.error();
    auto report = make_pipe();
    if (!report)
        return report.error();

    const pid_t shell = ::getpid();
    pid_t pid;
    {
        SignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0)
            exec_engine(program.c_str(), (*input)[0].get(), (*output)[1].get(), (*report)[1].get(),
                        shell);
    }
    if (pid < 0)
        return platform::Error{platform::os_error_text(errno)};

    // The report pipe's write end closes at the child's exec: end-of-file means it started.
    (*report)[1].reset();
    int error = 0;
    ssize_t got;
    do
        got = ::read((*report)[0].get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return platform::Error{platform::os_error_text(error)};
    }
    return SpawnedChild{pid, std::move((*input)[1]), std::move((*output)[0])};
}

platform::Result<SpawnedChild> spawn_engine() {
    auto exe = platform::current_exe();
    if (!exe)
        platform::die("current exe: " + exe.error().message);
    auto engine = engine_path_beside(*exe);
    if (!engine)
        platform::die("exe dir");
    return spawn_program(*engine);
}
