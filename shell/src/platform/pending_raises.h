// Raise requests (leave the minimised state, take the focus) waiting for the UI thread, merged
// per window: however many launches ask meanwhile, one request is pending, so other processes
// can never queue work on the UI thread without limit.
#pragma once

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

class PendingRaises {
public:
    // Merges a request into the window's pending one. True when none was pending: the caller
    // then posts one run of take() for this label.
    bool add(const std::string& label, RaiseKind kind, const std::string& activation_token) {
        std::lock_guard lock(mutex_);
        auto& raise = raises_[label];
        const bool was_pending = raise.unminimize || raise.focus;
        (kind == RaiseKind::Unminimize ? raise.unminimize : raise.focus) = true;
        if (!activation_token.empty())
            raise.activation_token = activation_token;
        return !was_pending;
    }

    // What is pending for the window, cleared.
    std::optional<PendingRaise> take(const std::string& label) {
        std::lock_guard lock(mutex_);
        auto found = raises_.find(label);
        if (found == raises_.end())
            return std::nullopt;
        PendingRaise raise = std::move(found->second);
        raises_.erase(found);
        return raise;
    }

private:
    std::mutex mutex_;
    std::map<std::string, PendingRaise> raises_;
};

} // namespace platform
