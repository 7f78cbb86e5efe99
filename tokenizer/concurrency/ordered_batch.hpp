#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/concurrency/exception_state.hpp"
#include "tokenizer/concurrency/parallel_for.hpp"

namespace Tokfen {

// A run of consecutive texts of a batch, encoded together: [first, last).
struct TextGroup {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t bytes = 0;
};

// Texts shorter than this are gathered into groups of about this many bytes,
// each encoded in one call by one thread and handed on whole. A text of its
// own has a cost (a result, a lock, a wake-up, the caller's conversion) that
// for one-line texts exceeded their encoding several times over; 32 KB keeps
// a group's results small enough to be taken while the others encode.
inline constexpr std::size_t batch_group_bytes = std::size_t{32} << 10;

// The batch cut into groups, in order: a text of batch_group_bytes or more
// is a group of its own.
inline std::vector<TextGroup> text_groups(std::span<const std::string_view> texts) {
    std::vector<TextGroup> groups;
    TextGroup open;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (open.last > open.first && open.bytes + texts[k].size() > batch_group_bytes) {
            groups.push_back(open);
            open = TextGroup{k, k, 0};
        }
        open.last = k + 1;
        open.bytes += texts[k].size();
    }
    if (open.last > open.first) groups.push_back(open);
    return groups;
}

// Encodes each text on its own, exactly as `encode` would, on up to
// `threads` threads (0: one per core; the calling thread is one of them),
// and hands the results to `take(first, group)` on the calling thread in
// order: `group` holds the ids of texts first, first + 1, ... (see
// text_groups), each group as soon as it and all before it are done. The
// calling thread encodes too whenever the next result is not ready: so
// whatever `take` does with a result (build Python lists, write it out)
// overlaps with the encoding of later texts instead of following all of
// it, and each result is released once taken. Groups are encoded largest
// first, so that the threads run out of work together instead of one
// encoding a long text alone at the end. The first exception, from an
// encoding or from `take`, stops the work and is rethrown here once every
// thread has stopped. With a `policy`, special tokens are encoded as it
// says (see BytePairEncoder::encode).
template <typename Take>
void encode_batch_in_order(const BytePairEncoder& encoder, std::span<const std::string_view> texts, unsigned threads,
                           Cancellation& cancel, Take&& take, const SpecialTokenPolicy* policy = nullptr) {
    // The policy's sets are made once for all the texts.
    std::optional<SpecialTokenChoice> choice;
    if (policy != nullptr) choice = encoder.special_token_choice(*policy, cancel);
    const std::vector<TextGroup> groups = text_groups(texts);
    const std::size_t count = groups.size();
    std::mutex mutex;
    std::condition_variable result_ready;
    std::vector<std::optional<EncodedTexts>> results(count);
    std::vector<std::size_t> order(count);  // of encoding: the largest group first, ties in the batch's order
    for (std::size_t k = 0; k < count; ++k) order[k] = k;
    if (resolve_thread_count(threads) > 1) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return groups[a].bytes > groups[b].bytes; });
    }
    std::size_t next_to_encode = 0;  // into order; guarded by mutex, like results and failure
    bool stopping = false;
    std::exception_ptr failure;

    const auto fail = [&](std::exception_ptr error) {
        const std::lock_guard lock(mutex);
        if (!failure) failure = error;
        stopping = true;
        result_ready.notify_all();
    };
    // Encodes the next group not yet taken by any thread; false when none is left.
    const auto encode_next = [&]() -> bool {
        std::size_t k = 0;
        {
            const std::lock_guard lock(mutex);
            if (stopping || next_to_encode == count) return false;
            k = order[next_to_encode++];
        }
        const TextGroup& group = groups[k];
        EncodedTexts ids = encoder.encode_texts(texts.subspan(group.first, group.last - group.first),
                                                choice ? &*choice : nullptr, cancel);
        const std::lock_guard lock(mutex);
        results[k] = std::move(ids);
        result_ready.notify_all();
        return true;
    };
    const auto help = [&] {
        try {
            prepare_exception_state();
            while (encode_next()) cancel.checkpoint();
        } catch (...) {
            fail(std::current_exception());
        }
    };

    std::vector<std::thread> started = start_helpers(helper_count(count, threads), help);

    try {
        for (std::size_t k = 0; k < count; ++k) {
            std::optional<EncodedTexts> ready;
            for (;;) {
                std::unique_lock lock(mutex);
                if (stopping) break;
                if (results[k]) {
                    ready.swap(results[k]);
                    break;
                }
                if (next_to_encode < count) {
                    lock.unlock();
                    cancel.checkpoint();
                    encode_next();
                } else {
                    // Waiting on other threads, still answering `cancel` in time.
                    result_ready.wait_for(lock, std::chrono::milliseconds(20),
                                          [&] { return stopping || results[k].has_value(); });
                    lock.unlock();
                    cancel.checkpoint();
                }
            }
            if (!ready) break;  // stopped by a failure elsewhere
            cancel.checkpoint();  // taking results can be long work too
            take(groups[k].first, std::move(*ready));
        }
    } catch (...) {
        fail(std::current_exception());
    }
    for (std::thread& thread : started) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace Tokfen
