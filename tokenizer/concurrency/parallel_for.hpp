#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/concurrency/exception_state.hpp"

namespace Tokfen {

// The number of threads a call asks for: 0 means one per core.
inline unsigned resolve_thread_count(unsigned asked) {
    if (asked != 0) return asked;
    return std::max(1u, std::thread::hardware_concurrency());
}

// Starts up to `helpers` threads running `run`, beside the calling thread:
// fewer if the system cannot start more (no room for a stack), in which case
// the threads started, and the calling one, share the work.
template <typename Run>
std::vector<std::thread> start_helpers(std::size_t helpers, Run& run) {
    std::vector<std::thread> started;
    try {
        started.reserve(helpers);
        for (std::size_t k = 0; k < helpers; ++k) started.emplace_back(run);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return started;
}

// How many threads help the calling one with `items` items on `threads`
// threads in all (0: one per core).
inline std::size_t helper_count(std::size_t items, unsigned threads) {
    return items == 0 ? 0 : std::min<std::size_t>(resolve_thread_count(threads), items) - 1;
}

// Runs `work(k)` for every k in [0, count) on up to `threads` threads (the
// calling thread being one of them), each taking the next item in turn.
// Threads are started for this call and joined before it returns, so no
// thread outlives it (a process forked later finds none missing). The first
// exception thrown stops the others at their next item and is rethrown;
// `cancel` is checked between items. Fewer threads run if the system cannot
// start more.
template <typename Work>
void parallel_for(std::size_t count, unsigned threads, Cancellation& cancel, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::atomic_flag failure_taken = ATOMIC_FLAG_INIT;
    auto run = [&] {
        try {
            prepare_exception_state();
            for (;;) {
                if (failed.load(std::memory_order_relaxed)) return;
                cancel.checkpoint();
                const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
                if (k >= count) return;
                work(k);
            }
        } catch (...) {
            if (!failure_taken.test_and_set()) failure = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
    };

    std::vector<std::thread> started = start_helpers(helper_count(count, threads), run);
    run();
    for (std::thread& thread : started) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace Tokfen
