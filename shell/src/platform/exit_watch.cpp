#include "exit_watch.h"

#include "unique_fd.h"

#include <glib-unix.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

struct Watch {
    UniqueFd pidfd;
    std::function<void(const ChildExit&)> ended;
};

} // namespace

bool watch_child_exit(pid_t pid, std::function<void(const ChildExit&)> ended) {
    // A pidfd becomes readable when the process ends; waitid with WNOWAIT reads how it ended
    // and leaves it for whoever reaps it.
    UniqueFd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd)
        return false;
    const int fd = pidfd.get();
    g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
            siginfo_t info{};
            if (::waitid(P_PIDFD, id_t(fd), &info, WEXITED | WNOWAIT | WNOHANG) != 0 ||
                info.si_pid == 0)
                return G_SOURCE_CONTINUE;
            const bool signaled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
            static_cast<Watch*>(data)->ended(ChildExit{signaled, info.si_status});
            return G_SOURCE_REMOVE;
        },
        new Watch{std::move(pidfd), std::move(ended)},
        [](gpointer data) { delete static_cast<Watch*>(data); });
    return true;
}

} // namespace platform
