#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {

// A tokenizer used from many threads at once. Readers take a snapshot, an
// immutable tokenizer they keep as long as they work with it, and never wait
// for a writer. A writer (training, loading) builds the next tokenizer aside,
// one writer at a time, and publishes it whole when it succeeds: a reader
// sees the rules from before or from after, never a part, and a failed or
// cancelled writer publishes nothing.
//
// A process may fork at any moment, with other threads reading or writing.
// Every instance is known to a process-wide registry whose fork handlers
// hold all the pointer locks across the fork, so the child's instances each
// hold the tokenizer last published, whole; and the child, where the threads
// of the parent's writers do not exist, starts with no writer.
class SharedTokenizer {
public:
    SharedTokenizer() : SharedTokenizer(BytePairEncoder()) {}
    explicit SharedTokenizer(BytePairEncoder encoder);
    SharedTokenizer(const SharedTokenizer&) = delete;
    SharedTokenizer& operator=(const SharedTokenizer&) = delete;
    ~SharedTokenizer();

    std::shared_ptr<const BytePairEncoder> snapshot() const {
        std::lock_guard<std::mutex> lock(pointer_mutex_);
        return current_;
    }

    // Runs `change` on a copy of the current tokenizer and publishes the copy
    // if `change` returns normally.
    template <typename Change>
    void update(Change&& change) {
        std::lock_guard<std::mutex> writing(writer_mutex_);
        auto next = std::make_shared<BytePairEncoder>(*snapshot());
        std::forward<Change>(change)(*next);
        publish(std::move(next));
    }

    // Publishes the tokenizer `make` returns, in turn with other writers.
    template <typename Make>
    void replace(Make&& make) {
        std::lock_guard<std::mutex> writing(writer_mutex_);
        publish(std::make_shared<BytePairEncoder>(std::forward<Make>(make)()));
    }

private:
    friend struct ForkHandlers;

    void publish(std::shared_ptr<const BytePairEncoder> next) {
        std::shared_ptr<const BytePairEncoder> previous;
        {
            std::lock_guard<std::mutex> lock(pointer_mutex_);
            previous = std::exchange(current_, std::move(next));
        }
        // `previous` is freed here, outside the lock, if no reader holds it.
    }

    mutable std::mutex pointer_mutex_;  // held only to copy or swap the pointer
    std::mutex writer_mutex_;
    std::shared_ptr<const BytePairEncoder> current_;
    // The registry's list of live instances.
    SharedTokenizer* previous_ = nullptr;
    SharedTokenizer* next_ = nullptr;
};

}  // namespace Tokfen
