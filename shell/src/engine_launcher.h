// Starts the engine, `orvel-backend`, from the directory of the shell's own executable.
#pragma once

#include "platform/result.h"
#include "platform/unique_fd.h"

#include <optional>
#include <string>
#include <sys/types.h>

inline constexpr const char* engine_file_name = "orvel-backend";

// A started child: its process id, the write end of its standard input and the read end of its
// standard output. Both ends are close-on-exec, so no other child inherits them.
struct SpawnedChild {
    pid_t pid = -1;
    platform::UniqueFd stdin_write;
    platform::UniqueFd stdout_read;
};

// The engine's path for a shell executable at `exe_path`, or nothing if that path has no
// directory part.
std::optional<std::string> engine_path_beside(const std::string& exe_path);

// Starts `program` with no arguments, the shell's environment and working directory, standard
// input and output on pipes and standard error on the null device. The child inherits no other
// descriptor. On failure no child exists and no descriptor is left open.
platform::Result<SpawnedChild> spawn_program(const std::string& program);

// Starts the engine beside the real executable (symbolic links resolved). Ends the process with
// "current exe" or "exe dir" if that executable's path or directory cannot be had.
platform::Result<SpawnedChild> spawn_engine();
