#include "exit_watch.h"

#include "unique_fd.h"

#include <cerrno>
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
            int status;
            do
                status = ::waitid(P_PIDFD, id_t(fd), &info, WEXITED | WNOWAIT | WNOHANG);
            while (status != 0 && errno == EINTR);
            if (status == 0 && info.si_pid == 0)
                return G_SOURCE_CONTINUE; // not yet
            // The pidfd is readable, so the process has ended; an error (it was reaped by
            // someone else, as with SIGCHLD ignored) only hides how.
            const bool known = status == 0;
            const bool signaled =
                known && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED);
            static_cast<Watch*>(data)->ended(
                ChildExit{known, signaled, known ? info.si_status : 0});
            return G_SOURCE_REMOVE;
        },
        new Watch{std::move(pidfd), std::move(ended)},
        [](gpointer data) { delete static_cast<Watch*>(data); });
    return true;
}

} // namespace platform
