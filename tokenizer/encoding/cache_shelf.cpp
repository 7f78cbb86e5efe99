#include "tokenizer/encoding/cache_shelf.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace Tokfen {

namespace {

struct Shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<EncodingCaches>> sets;  // guarded by mutex
};

// Never destroyed: threads still encoding as the process exits may put
// their caches back. A process forked while another thread holds the lock
// (for a moment: taking or putting back a set) would find it held forever,
// so the forking thread takes it around the fork, and the child, where that
// other thread does not exist, finds it free.
Shelf& shelf() {
    static Shelf* const instance = [] {
        auto* made = new Shelf;
#if !defined(_WIN32)
        (void)pthread_atfork([] { shelf().mutex.lock(); }, [] { shelf().mutex.unlock(); },
                             [] { shelf().mutex.unlock(); });
#endif
        return made;
    }();
    return *instance;
}

}  // namespace

std::size_t CacheLease::shelf_bound() {
    static const std::size_t bound = std::max(4u, 2 * std::thread::hardware_concurrency());
    return bound;
}

CacheLease::CacheLease(std::uint64_t ranks_identity, const TokenId* model_ids) {
    {
        Shelf& held = shelf();
        const std::lock_guard lock(held.mutex);
        auto& sets = held.sets;
        auto same = std::find_if(sets.rbegin(), sets.rend(), [&](const auto& set) {
            return set->identity == ranks_identity && set->model_ids == model_ids;
        });
        // Another model's set is emptied for this one only when the shelf
        // is full: below that, a call makes a set of its own, so that two
        // models used in turns on one thread keep their pieces (the set a
        // call took is back on the shelf when the other model's call comes).
        if (same != sets.rend() || (!sets.empty() && sets.size() >= shelf_bound())) {
            auto taken = same != sets.rend() ? std::prev(same.base()) : std::prev(sets.end());
            caches_ = std::move(*taken);
            sets.erase(taken);
        }
    }
    if (!caches_) caches_ = std::make_unique<EncodingCaches>();
    caches_->keep_for(ranks_identity, model_ids);
}

CacheLease::~CacheLease() {
    Shelf& held = shelf();
    std::unique_ptr<EncodingCaches> freed;  // outside the lock
    const std::lock_guard lock(held.mutex);
    if (held.sets.size() < shelf_bound()) {
        // Putting back needs room for a pointer; without it the set is freed.
        try {
            held.sets.push_back(std::move(caches_));
        } catch (const std::bad_alloc&) {
            freed = std::move(caches_);
        }
    } else {
        freed = std::move(caches_);
    }
}

void CacheLease::empty_shelf() noexcept {
    Shelf& held = shelf();
    std::vector<std::unique_ptr<EncodingCaches>> freed;  // outside the lock
    const std::lock_guard lock(held.mutex);
    freed.swap(held.sets);
}

std::size_t CacheLease::shelved() {
    Shelf& held = shelf();
    const std::lock_guard lock(held.mutex);
    return held.sets.size();
}

}  // namespace Tokfen
