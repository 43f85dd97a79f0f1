// An unbounded first-in first-out queue of texts from one sender to one receiver. Each side
// knows when the other has gone: a receive on an empty queue whose sender has ended returns at
// once, and a send after the receiver has ended fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace report_queue {

struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> items;
    bool sender_gone = false;
    bool receiver_gone = false;
};

class Sender {
public:
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
        if (!shared_)
            return;
        std::lock_guard lock(shared_->mutex);
        shared_->sender_gone = true;
        shared_->ready.notify_one();
    }

    // False, with the text dropped, once the receiver has gone.
    bool send(std::string text) {
        std::lock_guard lock(shared_->mutex);
        if (shared_->receiver_gone)
            return false;
        shared_->items.push_back(std::move(text));
        shared_->ready.notify_one();
        return true;
    }

    bool receiver_gone() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->receiver_gone;
    }

private:
    std::shared_ptr<Shared> shared_;
};

class Receiver {
public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
        if (!shared_)
            return;
        std::lock_guard lock(shared_->mutex);
        shared_->receiver_gone = true;
        shared_->items.clear();
    }

    // The next text; nothing if `deadline` passes first or the queue is empty and closed.
    std::optional<std::string> receive_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(shared_->mutex);
        shared_->ready.wait_until(
            lock, deadline, [this] { return !shared_->items.empty() || shared_->sender_gone; });
        if (shared_->items.empty())
            return std::nullopt;
        std::string text = std::move(shared_->items.front());
        shared_->items.pop_front();
        return text;
    }

private:
    std::shared_ptr<Shared> shared_;
};

inline std::pair<Sender, Receiver> make() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
}

} // namespace report_queue
