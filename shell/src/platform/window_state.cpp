/*
 * Turns the text of a key file into one window's state and back, touching no file itself. Parsing
 * refuses values that cannot be a state at all, while clamping fits an accepted state to the
 * present limits and the zoom steps. Parsing and serialising share one loader, so they agree on
 * which text is readable.
 */
#include "window_state.h"

#include "gobject_ptr.h"
#include "zoom_levels.h"

#include <algorithm>
#include <cmath>
#include <glib.h>
#include <glib/gstdio.h>
#include <memory>

namespace platform {
namespace {

// Beyond any screen made: a larger value is not a size but a corrupt file.
constexpr int largest_size = 1 << 15;

// Null means the text is not a key file. Keeping comments lets them survive when the file is
// serialised again.
GKeyFilePtr load(std::string_view text) {
    GKeyFilePtr file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS,
                                   nullptr))
        return nullptr;
    return file;
}

} // namespace

std::optional<WindowState> parse_window_state(std::string_view text, const std::string& label) {
    const GKeyFilePtr file = load(text);
    if (!file)
        return std::nullopt;
    const char* group = label.c_str();
    GErrorPtr error;
    WindowState state;
    // A failed read returns 0 or false, which could pass for a value, so only the error tells.
    // Each later read is skipped once it is set, because GLib expects an empty error on entry.
    state.width = g_key_file_get_integer(file.get(), group, "width", out(error));
    if (!error)
        state.height = g_key_file_get_integer(file.get(), group, "height", out(error));
    if (!error)
        state.maximized = g_key_file_get_boolean(file.get(), group, "maximized", out(error));
    if (!error)
        state.zoom = g_key_file_get_double(file.get(), group, "zoom", out(error));
    if (error)
        return std::nullopt;
    // NaN would slip past the comparison with zero, hence the finite check.
    if (state.width <= 0 || state.height <= 0 || state.width > largest_size ||
        state.height > largest_size || !std::isfinite(state.zoom) || state.zoom <= 0)
        return std::nullopt;
    return state;
}

WindowState clamp_window_state(WindowState state, const WindowLimits& limits) {
    auto within = [](int value, int low, int high) {
        value = std::max(value, low);
        // A high of 0 sets no upper bound. The minimum wins over a smaller screen: low 800 with
        // high 600 gives 800.
        return high > 0 ? std::min(value, std::max(high, low)) : value;
    };
    state.width = within(state.width, limits.min_width, limits.max_width);
    state.height = within(state.height, limits.min_height, limits.max_height);
    // The nearest step, so that Ctrl+plus and Ctrl+minus go on from where the user left.
    state.zoom = *std::min_element(zoom_levels.begin(), zoom_levels.end(), [&](double a, double b) {
        // A zoom of 1.04 becomes 1.00, and 5.0 becomes 3.00.
        return std::abs(a - state.zoom) < std::abs(b - state.zoom);
    });
    return state;
}

std::string serialise_window_state(std::string_view text, const std::string& label,
                                   const WindowState& state) {
    GKeyFilePtr file = load(text);
    // Unreadable text is replaced by a fresh file holding this window alone.
    if (!file)
        file.reset(g_key_file_new());
    const char* group = label.c_str();
    g_key_file_set_integer(file.get(), group, "width", state.width);
    g_key_file_set_integer(file.get(), group, "height", state.height);
    g_key_file_set_boolean(file.get(), group, "maximized", state.maximized);
    g_key_file_set_double(file.get(), group, "zoom", state.zoom);
    gsize length = 0;
    const GCharPtr data(g_key_file_to_data(file.get(), &length, nullptr));
    return std::string(data.get(), length);
}

std::string window_state_path(const std::string& identifier) {
    const GCharPtr path(
        g_build_filename(g_get_user_state_dir(), identifier.c_str(), "window-state.ini", nullptr));
    return path.get();
}

} // namespace platform
