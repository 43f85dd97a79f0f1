// Starts the engine, `orvel-backend`, from the directory of the shell's own executable.
#pragma once

#include "platform/result.h"
#include "platform/spawn.h"

#include <optional>
#include <string>

inline constexpr const char* engine_file_name = "orvel-backend";

// The engine's path for a shell executable at `exe_path`, or nothing if that path has no
// directory part.
std::optional<std::string> engine_path_beside(const std::string& exe_path);

// Starts the engine beside the real executable (symbolic links resolved) with no arguments, the
// shell's environment (without the launch's activation token) and working directory, standard input
// and output on pipes and standard error on the null device. Ends the process with "current exe" or
// "exe dir" if that executable's path or directory cannot be had.
platform::Result<platform::SpawnedChild> spawn_engine();
