#include "engine_launcher.h"

#include "platform/os_error.h"
#include "platform/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// What the child needs between clone and exec, all prepared by the parent.
struct ChildStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    int input;
    int output;
    int null_device;
    pid_t shell;
    int error = 0; // set by the child when a step fails; read after it has ended
};

// The kernel's own sigaction record (the C library's differs), for resetting dispositions.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// The child between clone and exec. It runs on the parent's memory, suspended parent thread
// aside, while the shell's other threads go on: so it makes system calls and nothing else (no
// C library locks, no sanitizer bookkeeping), as the C library's own posix_spawn does.
#define CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))

[[noreturn]] CHILD_CODE void fail_child(ChildStart* start) {
    start->error = errno; // the suspended parent thread's errno; it reads nothing else
    ::syscall(SYS_exit, 127);
    __builtin_unreachable();
}

CHILD_CODE int start_child(void* data) {
    auto* start = static_cast<ChildStart*>(data);
    // However the shell ends (a crash, SIGKILL), the kernel kills the engine with it. If the
    // shell died before this took effect, the engine would already belong to init: give up.
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        fail_child(start);
    if (::syscall(SYS_getppid) != start->shell)
        ::syscall(SYS_exit, 127);
    // Default handling for every signal, whatever the shell's libraries have set; SIGKILL and
    // SIGSTOP refuse, as expected. Signals stay blocked (as the parent blocked them) until now.
    constexpr long kernel_sigset_size = sizeof(unsigned long);
    const KernelSigaction default_action{};
    for (long signal = 1; signal <= 64; ++signal)
        ::syscall(SYS_rt_sigaction, signal, &default_action, nullptr, kernel_sigset_size);
    if (::syscall(SYS_dup3, start->input, STDIN_FILENO, 0) < 0 ||
        ::syscall(SYS_dup3, start->output, STDOUT_FILENO, 0) < 0 ||
        ::syscall(SYS_dup3, start->null_device, STDERR_FILENO, 0) < 0)
        fail_child(start);
    // GTK and WebKit leave some descriptors open across exec; the engine gets none of them.
    ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0);
    const unsigned long none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kernel_sigset_size);
    ::syscall(SYS_execve, start->program, start->argv, start->envp);
    fail_child(start);
}

#undef CHILD_CODE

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
    platform::UniqueFd null_device(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null_device)
        return platform::Error{platform::os_error_text(errno)};

    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ChildStart start{program.c_str(),   argv,      environ, (*input)[0].get(), (*output)[1].get(),
                     null_device.get(), ::getpid()};
    // The child shares this memory and this thread waits until it has exec'd or ended
    // (CLONE_VFORK), so starting the engine copies nothing of the shell's large address space.
    constexpr size_t stack_size = size_t{64} * 1024;
    auto stack = std::make_unique<std::byte[]>(stack_size);
    pid_t pid;
    {
        SignalsBlocked blocked; // nothing runs the shell's handlers in the child
        pid = ::clone(start_child, stack.get() + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD,
                      &start);
    }
    if (pid < 0)
        return platform::Error{platform::os_error_text(errno)};
    if (start.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return platform::Error{platform::os_error_text(start.error)};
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
