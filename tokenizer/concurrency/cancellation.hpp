#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

namespace Tokfen {

// Thrown at a safe point of a long operation once it has been asked to stop;
// whatever the operation was building is dropped, nothing is changed.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the operation was cancelled"; }
};

// Lets the caller of a long operation stop it. The operation calls
// `checkpoint()` at safe points (a block read, a rule learned, a piece of a
// text encoded). On the thread that made the Cancellation, a checkpoint asks
// `poll` at most once per interval whether to stop (an interpreter checks
// its signals there); on any thread, it throws Cancelled once a stop has been
// requested, so the threads of a batch stop together.
class Cancellation {
public:
    // Never stops.
    Cancellation() = default;
    explicit Cancellation(std::function<bool()> poll,
                          std::chrono::steady_clock::duration interval = std::chrono::milliseconds(50))
        : poll_(std::move(poll)), owner_(std::this_thread::get_id()), interval_(interval),
          next_poll_(std::chrono::steady_clock::now() + interval) {}
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    void checkpoint() {
        if (stop_.load(std::memory_order_relaxed)) throw Cancelled();
        if (!poll_ || std::this_thread::get_id() != owner_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_poll_) return;
        next_poll_ = now + interval_;
        if (poll_()) {
            request_stop();
            throw Cancelled();
        }
    }

    void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

    // A shared instance for callers that cannot be stopped.
    static Cancellation& none() {
        thread_local Cancellation never;
        return never;
    }

private:
    std::function<bool()> poll_;
    std::thread::id owner_;
    std::chrono::steady_clock::duration interval_{};
    std::chrono::steady_clock::time_point next_poll_{};
    std::atomic<bool> stop_{false};
};

}  // namespace Tokfen
