// What a window keeps between runs: its size, whether it was maximised, and its page zoom.
// Plain functions over a plain struct; the GUI only applies and records them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct WindowState {
    int width = 0;
    int height = 0;
    bool maximized = false;
    double zoom = 1.0;

    bool operator==(const WindowState&) const = default;
};

// The sizes a restored window may take: at least its minimum, at most the screen.
struct WindowLimits {
    int min_width = 1, min_height = 1;
    int max_width = 0, max_height = 0; // 0: no screen known
};

// The state of window `label` in the key file `text`; nothing when the file is not a key file,
// lacks the window, or any of its values is missing or out of range.
std::optional<WindowState> parse_window_state(std::string_view text, const std::string& label);

// `state` within `limits`, its zoom on one of the zoom steps.
WindowState clamp_window_state(WindowState state, const WindowLimits& limits);

// `text` (an earlier key file, possibly empty or corrupt) with window `label` set to `state`;
// other windows' entries in a readable file are kept.
std::string serialise_window_state(std::string_view text, const std::string& label,
                                   const WindowState& state);

// Where the states are kept: $XDG_STATE_HOME/IDENTIFIER/window-state.ini.
std::string window_state_path(const std::string& identifier);

} // namespace platform
