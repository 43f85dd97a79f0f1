#include "engine_launcher.h"

#include "platform/process.h"

std::optional<std::string> engine_path_beside(const std::string& exe_path) {
    return platform::path_beside(exe_path, engine_file_name);
}

platform::Result<platform::SpawnedChild> spawn_engine() {
    auto exe = platform::current_exe();
    if (!exe)
        platform::die("current exe: " + exe.error().message);
    auto engine = engine_path_beside(*exe);
    if (!engine)
        platform::die("exe dir");
    // The launch's activation token is the window's, not the engine's; it still waits in the
    // environment for GTK, which reads and removes it when it opens the display.
    return platform::spawn_piped(
        *engine, {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", "DESKTOP_AUTOSTART_ID"});
}
