// Raise requests (leave the minimised state, take the focus) waiting for the UI thread, merged
// per window: however many launches ask meanwhile, one request is pending, so other processes
// can never queue work on the UI thread without limit. A window is raised at most once per
// `min_raise_interval`: each raise is a round trip to the display server and a request to the
// window manager, and a burst of launches must not bury the user's own input to either.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

struct PendingRaise {
    bool unminimize = false;
    bool focus = false;
    std::string activation_token; // the newest asking launch's, or empty
};

enum class RaiseKind { Unminimize, Focus };

inline constexpr std::chrono::milliseconds min_raise_interval{100};

class PendingRaises {
public:
    using Clock = std::chrono::steady_clock;

    // Merges a request into the window's pending one. When none was pending, says how long
    // from `now` the caller is to wait before it runs take() for this label; otherwise nothing.
    std::optional<Clock::duration> add(const std::string& label, RaiseKind kind,
                                       const std::string& activation_token, Clock::time_point now) {
        std::lock_guard lock(mutex_);
        auto& raise = raises_[label];
        const bool was_pending = raise.unminimize || raise.focus;
        (kind == RaiseKind::Unminimize ? raise.unminimize : raise.focus) = true;
        if (!activation_token.empty())
            raise.activation_token = activation_token;
        if (was_pending)
            return std::nullopt;
        const auto last = last_taken_.find(label);
        if (last == last_taken_.end() || now >= last->second + min_raise_interval)
            return Clock::duration::zero();
        return last->second + min_raise_interval - now;
    }

    // What is pending for the window, cleared; `now` is when it is carried out.
    std::optional<PendingRaise> take(const std::string& label, Clock::time_point now) {
        std::lock_guard lock(mutex_);
        auto found = raises_.find(label);
        if (found == raises_.end())
            return std::nullopt;
        PendingRaise raise = std::move(found->second);
        raises_.erase(found);
        last_taken_[label] = now;
        return raise;
    }

private:
    std::mutex mutex_;
    std::map<std::string, PendingRaise> raises_;
    std::map<std::string, Clock::time_point> last_taken_;
};

} // namespace platform
