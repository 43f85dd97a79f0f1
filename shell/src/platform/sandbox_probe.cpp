/*
 * Runs a trial bubblewrap command in two steps: the constructor starts it, and `why_unusable`
 * waits for it and turns its result into a reason. `running_` is null exactly when the start
 * failed, and `failed_to_start_` then holds the reason.
 */
#include "sandbox_probe.h"

#include "gobject_ptr.h"

#include <gio/gio.h>

namespace platform {

struct SandboxProbe::Running {
    GObjectPtr<GSubprocess> process;
};

SandboxProbe::SandboxProbe() {
    // The namespaces and mounts WebKit's own bubblewrap command line asks for first.
    GErrorPtr error;
    GSubprocess* process = g_subprocess_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
        out(error), "bwrap", "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--die-with-parent",
        "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--", "/bin/true", nullptr);
    if (!process) {
        failed_to_start_ = std::string("bubblewrap could not be started: ") + error->message;
        return;
    }
    running_ = std::make_unique<Running>(Running{GObjectPtr<GSubprocess>(process)});
}

// Defined here because `unique_ptr` needs the complete `Running` to delete it.
SandboxProbe::~SandboxProbe() = default;

std::string SandboxProbe::why_unusable() {
    if (!running_)
        return failed_to_start_;
    char* output = nullptr;
    // Reads standard error while it waits, so the child cannot block on a full pipe.
    g_subprocess_communicate_utf8(running_->process.get(), nullptr, nullptr, nullptr, &output,
                                  nullptr);
    GCharPtr errors(output);
    // The exit status is valid only after a normal exit, not a death by signal.
    if (g_subprocess_get_if_exited(running_->process.get()) &&
        g_subprocess_get_exit_status(running_->process.get()) == 0)
        return {};
    std::string reason = errors && *errors.get() ? errors.get() : "bubblewrap failed";
    reason = reason.substr(0, reason.find('\n'));
    return reason;
}

} // namespace platform
