#include "spawn.h"

#include "os_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// The kernel interfaces the child uses directly: its sigaction record and the size of its
// signal set differ from the C library's, and are known here for these architectures only.
#if !defined(__x86_64__) && !defined(__aarch64__)
static_assert(false, "spawn_piped knows the system-call interface of x86_64 and aarch64 only");
#endif
constexpr long kernel_sigset_size = _NSIG / 8;
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned char mask[kernel_sigset_size];
};

// The child between clone and exec runs on this process's memory while its other threads go
// on. It must take no C library lock, touch no errno and call through no lazily bound symbol
// (the dynamic linker would run in the shared address space): it makes system calls inline,
// and sanitizers, whose bookkeeping is shared state too, leave it alone.
#define CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))

// A system call made inline; the kernel's result, a negative error number on failure.
CHILD_CODE __attribute__((always_inline)) inline long
kernel_call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
#if defined(__x86_64__)
    long result;
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return result;
#elif defined(__aarch64__)
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    register long x4 asm("x4") = e;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
#endif
}

// What the child needs between clone and exec, all prepared by the parent.
struct ChildStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    int input;  // each above the standard streams, so that placing one on 0, 1 or 2
    int output; // can never overwrite another
    int null_device;
    pid_t parent;
    long max_descriptor; // the highest descriptor to close when close_range is unavailable
    int error = 0;       // set by the child when a step fails; read after it has ended
};

[[noreturn]] CHILD_CODE void fail_child(ChildStart* start, long result) {
    start->error = int(-result);
    kernel_call(SYS_exit, 127);
    __builtin_unreachable();
}

CHILD_CODE int start_child(void* data) {
    auto* start = static_cast<ChildStart*>(data);
    // However the parent ends (a crash, SIGKILL), the kernel kills the child with it. Had the
    // parent died before this took effect, the child would already belong to init: give up.
    if (long r = kernel_call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL); r < 0)
        fail_child(start, r);
    if (kernel_call(SYS_getppid) != start->parent)
        kernel_call(SYS_exit, 127);
    if (long r = kernel_call(SYS_setpgid, 0, 0); r < 0)
        fail_child(start, r);
    // Default handling for every signal, whatever this process's libraries have set. Signals
    // stay blocked (as the parent blocked them) until then.
    const KernelSigaction default_action{};
    for (long signal = 1; signal < _NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue; // fixed by the kernel
        if (long r =
                kernel_call(SYS_rt_sigaction, signal, long(&default_action), 0, kernel_sigset_size);
            r < 0)
            fail_child(start, r);
    }
    const int streams[] = {start->input, start->output, start->null_device};
    for (int fd = 0; fd < 3; ++fd)
        if (long r = kernel_call(SYS_dup3, streams[fd], fd, 0); r < 0)
            fail_child(start, r);
    // GTK and WebKit leave some descriptors open across exec; the child gets none of them.
    constexpr long every_descriptor = 0xffffffffL; // close_range takes unsigned ints
    if (kernel_call(SYS_close_range, 3, every_descriptor, 0) < 0)
        for (long fd = 3; fd <= start->max_descriptor; ++fd)
            kernel_call(SYS_close, fd); // not open: nothing to do
    const unsigned char none[kernel_sigset_size] = {};
    if (long r = kernel_call(SYS_rt_sigprocmask, SIG_SETMASK, long(none), 0, kernel_sigset_size);
        r < 0)
        fail_child(start, r);
    fail_child(start,
               kernel_call(SYS_execve, long(start->program), long(start->argv), long(start->envp)));
}

#undef CHILD_CODE

// `fd` moved above the standard streams (close-on-exec), wherever it was.
Result<UniqueFd> above_standard_streams(UniqueFd fd) {
    if (fd.get() > STDERR_FILENO)
        return fd;
    UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved)
        return Error{os_error_text(errno)};
    return moved;
}

Result<std::array<UniqueFd, 2>> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Error{os_error_text(errno)};
    std::array<UniqueFd, 2> pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
    for (auto& end : pipe) {
        auto moved = above_standard_streams(std::move(end));
        if (!moved)
            return moved.error();
        end = std::move(*moved);
    }
    return pipe;
}

// Blocks every signal on the calling thread for its lifetime, so that nothing runs this
// process's handlers in the child before it has reset them.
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

long highest_descriptor() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20; // the kernel's own ceiling for open files
    return long(limit.rlim_cur) - 1;
}

// This process's environment without the variables named in `withheld`.
std::vector<char*> environment_without(std::initializer_list<std::string_view> withheld) {
    std::vector<char*> kept;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        const auto name = variable.substr(0, variable.find('='));
        if (std::find(withheld.begin(), withheld.end(), name) == withheld.end())
            kept.push_back(*entry);
    }
    kept.push_back(nullptr);
    return kept;
}

} // namespace

Result<SpawnedChild> spawn_piped(const std::string& program,
                                 std::initializer_list<std::string_view> withheld) {
    // The kernel sends the parent-death signal when the thread that started the child ends,
    // not the process: from any thread but the main one the child could die with the shell
    // still running.
    if (::gettid() != ::getpid())
        return Error{"a child with a parent-death signal is started from the main thread only"};
    auto input = make_pipe();
    if (!input)
        return input.error();
    auto output = make_pipe();
    if (!output)
        return output.error();
    UniqueFd opened(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!opened)
        return Error{os_error_text(errno)};
    auto null_device = above_standard_streams(std::move(opened));
    if (!null_device)
        return null_device.error();

    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const std::vector<char*> envp = environment_without(withheld);
    ChildStart start{
        program.c_str(),    argv,       envp.data(),         (*input)[0].get(), (*output)[1].get(),
        null_device->get(), ::getpid(), highest_descriptor()};
    // The child shares this memory and this thread waits until it has exec'd or ended
    // (CLONE_VFORK), so starting it copies nothing of this process's address space.
    constexpr size_t stack_size = size_t{64} * 1024;
    auto stack = std::make_unique<std::byte[]>(stack_size);
    pid_t pid;
    {
        SignalsBlocked blocked;
        pid = ::clone(start_child, stack.get() + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD,
                      &start);
    }
    if (pid < 0)
        return Error{os_error_text(errno)};
    if (start.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Error{os_error_text(start.error)};
    }
    return SpawnedChild{pid, std::move((*input)[1]), std::move((*output)[0])};
}

} // namespace platform
