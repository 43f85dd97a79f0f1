// The desktop session's end (a logout, a shutdown), seen while the display is still there.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Registers with GNOME's session manager, where there is one, as GtkApplication does, and
// calls `ending` on the UI thread when the session ends (or the manager asks the app to stop).
// The session is never held up: each question is answered "go ahead" at once.
void follow_session_end(const std::string& app_id, std::function<void()> ending);

} // namespace platform
