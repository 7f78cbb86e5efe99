#include "tokenizer/concurrency/shared_tokenizer.hpp"

#include <new>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace Tokfen {

namespace {

// Every live instance, in a list threaded through them, so that taking part
// in the registry never allocates. Never destroyed: a fork or a thread may
// use it while the process exits.
struct Registry {
    std::mutex mutex;
    SharedTokenizer* first = nullptr;
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

// Run by the system around fork(): the forking thread takes the registry's
// lock and then every pointer lock, each held by others only for a moment,
// so no pointer is half swapped when the process is copied.
struct ForkHandlers {
    static void before() {
        registry().mutex.lock();
        for (SharedTokenizer* item = registry().first; item != nullptr; item = item->next_) {
            item->pointer_mutex_.lock();
        }
    }
    static void after_in_parent() {
        for (SharedTokenizer* item = registry().first; item != nullptr; item = item->next_) {
            item->pointer_mutex_.unlock();
        }
        registry().mutex.unlock();
    }
    static void after_in_child() {
        for (SharedTokenizer* item = registry().first; item != nullptr; item = item->next_) {
            item->pointer_mutex_.unlock();
            // A writer of the parent may have held this lock; its thread does
            // not exist here, and neither does the tokenizer it was building.
            new (&item->writer_mutex_) std::mutex;
        }
        registry().mutex.unlock();
    }

    static void install() {
#if !defined(_WIN32)
        static const bool installed = [] {
            return pthread_atfork(&before, &after_in_parent, &after_in_child) == 0;
        }();
        (void)installed;
#endif
    }
};

SharedTokenizer::SharedTokenizer(BytePairEncoder encoder)
    : current_(std::make_shared<const BytePairEncoder>(std::move(encoder))) {
    ForkHandlers::install();
    const std::lock_guard lock(registry().mutex);
    next_ = registry().first;
    if (next_ != nullptr) next_->previous_ = this;
    registry().first = this;
}

SharedTokenizer::~SharedTokenizer() {
    const std::lock_guard lock(registry().mutex);
    if (previous_ != nullptr) {
        previous_->next_ = next_;
    } else {
        registry().first = next_;
    }
    if (next_ != nullptr) next_->previous_ = previous_;
}

}  // namespace Tokfen
