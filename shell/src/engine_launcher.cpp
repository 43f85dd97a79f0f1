#include "engine_launcher.h"

#include "platform/os_error.h"
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(EXIT_FAILURE);
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace

std::optional<std::string> engine_path_beside(const std::string& exe_path) {
    return platform::path_beside(exe_path, engine_file_name);
}

platform::Result<SpawnedChild> spawn_program(const std::string& program) {
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return platform::Error{platform::os_error_text(errno)};
    platform::UniqueFd input_read(input[0]), input_write(input[1]);
    if (::pipe2(output, O_CLOEXEC) != 0)
        return platform::Error{platform::os_error_text(errno)};
    platform::UniqueFd output_read(output[0]), output_write(output[1]);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), input_read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // GTK and WebKit leave some descriptors open across exec; the engine gets none of them.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    // The engine starts with default signal handling and nothing blocked, whatever the
    // shell's libraries have set for themselves.
    SpawnAttributes attributes;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    if (const int error =
            posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv, environ))
        return platform::Error{platform::os_error_text(error)};
    return SpawnedChild{pid, std::move(input_write), std::move(output_read)};
}

platform::Result<SpawnedChild> spawn_engine() {
    auto exe = platform::current_exe();
    if (!exe)
        fatal("current exe: " + exe.error().message);
    auto engine = engine_path_beside(*exe);
    if (!engine)
        fatal("exe dir");
    return spawn_program(*engine);
}
