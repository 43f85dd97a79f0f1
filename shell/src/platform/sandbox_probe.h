// Whether WebKit's web-process sandbox (bubblewrap) can be set up on this system. Where it
// cannot (a chroot whose root is not a mount point, no namespaces allowed), WebKit would abort
// the whole program when it starts its first web process.
#pragma once

#include <memory>
#include <string>

namespace platform {

class SandboxProbe {
public:
    // Starts bubblewrap as WebKit would, to run nothing; returns at once.
    SandboxProbe();
    ~SandboxProbe();
    SandboxProbe(const SandboxProbe&) = delete;
    SandboxProbe& operator=(const SandboxProbe&) = delete;

    // Waits for the probe (a few milliseconds) and returns why the sandbox cannot work here,
    // or an empty text when it can.
    std::string why_unusable();

private:
    struct Running;
    std::unique_ptr<Running> running_;
    std::string failed_to_start_;
};

} // namespace platform
