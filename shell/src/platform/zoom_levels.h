// The page zoom steps of Ctrl+plus and Ctrl+minus, as GNOME's web browser has them.
#pragma once

#include <array>

namespace platform {

inline constexpr std::array<double, 14> zoom_levels{0.30, 0.50, 0.67, 0.80, 0.90, 1.00, 1.10,
                                                    1.20, 1.33, 1.50, 1.70, 2.00, 2.40, 3.00};

// The next step from `current` in `direction` (+1 in, -1 out); the ends stay where they are.
// A level between two steps goes to the neighbouring step in that direction.
constexpr double next_zoom_level(double current, int direction) {
    constexpr double epsilon = 0.001;
    if (direction > 0) {
        for (double level : zoom_levels)
            if (level > current + epsilon)
                return level;
        return zoom_levels.back();
    }
    for (auto it = zoom_levels.rbegin(); it != zoom_levels.rend(); ++it)
        if (*it < current - epsilon)
            return *it;
    return zoom_levels.front();
}

} // namespace platform
