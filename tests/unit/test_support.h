// Small helpers shared by the unit tests.
#pragma once

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

struct Pipe {
    platform::UniqueFd read;
    platform::UniqueFd write;
};

inline Pipe make_pipe() {
    int fds[2];
    // Close-on-exec from the start: a child program that inherited the write end would hold off
    // end-of-file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    return {platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

inline void write_all(int fd, std::string_view bytes) {
    // A pipe may accept only part of the bytes, so the rest is retried.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return;
        bytes.remove_prefix(size_t(n));
    }
}

// Everything readable from `fd` until end-of-file.
inline std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Blocks until every write end is closed, so close yours first.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    return out;
}
