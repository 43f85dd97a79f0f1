/*
 * Finds the running executable and paths next to it, and ends the process; `die` leaves through
 * `exit_now`.
 */
#include "process.h"

#include "os_error.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform {

Result<std::string> current_exe() {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return Error{os_error_text(errno)};
        // `readlink` cuts a long target without an error, so a length that fills the buffer may be
        // incomplete: double it and read again.
        if (size_t(length) < path.size()) {
            path.resize(size_t(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::optional<std::string> path_beside(const std::string& path, std::string_view file_name) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    // "/usr/bin/app" with "tool" gives "/usr/bin/tool".
    return path.substr(0, slash + 1).append(file_name);
}

void exit_now(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

void die(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    exit_now(EXIT_FAILURE);
}

} // namespace platform
