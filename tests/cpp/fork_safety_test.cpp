// A process forked while other threads use a SharedTokenizer: the child's
// instances hold the tokenizer last published and every call works there,
// whatever lock a thread of the parent held at the moment of the fork.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tokenizer/concurrency/shared_tokenizer.hpp"

namespace Tokfen {
namespace {

// Runs `child` in a forked process, which the system ends should it hang;
// whether it exited with 0.
template <typename Child>
bool forked_child_succeeds(Child&& child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);  // a hang ends the child by SIGALRM, failing the test
        ::_exit(child() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool works(SharedTokenizer& shared, std::size_t rules_expected) {
    if (shared.snapshot()->merges().size() != rules_expected) return false;
    shared.replace([] { return BytePairEncoder::from_rules(std::vector<TokenPair>{{104, 105}}); });
    shared.update([](BytePairEncoder&) {});
    return shared.snapshot()->encode("hi") == std::vector<TokenId>{256};
}

TEST(ForkSafety, AChildForkedDuringAWriteHasNoWriterAndTheLastPublishedRules) {
    SharedTokenizer shared(BytePairEncoder::from_rules(std::vector<TokenPair>{{97, 98}, {256, 99}}));
    std::atomic<bool> writing{false}, release{false};
    std::thread writer([&] {
        shared.update([&](BytePairEncoder&) {
            writing = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    while (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(forked_child_succeeds([&] { return works(shared, 2); }));
    release = true;
    writer.join();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool allocator_survives_fork = false;
#elif defined(__has_feature)
constexpr bool allocator_survives_fork = !__has_feature(address_sanitizer);
#else
constexpr bool allocator_survives_fork = true;
#endif

TEST(ForkSafety, ChildrenForkedDuringReadsAndPublicationsFindEveryLockFree) {
    // GCC 12's AddressSanitizer does not hold its allocator's locks across a
    // fork, so a child forked while another thread allocates can hang inside
    // the sanitizer's malloc; glibc's malloc, used everywhere else, is safe.
    if (!allocator_survives_fork) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe";
    SharedTokenizer shared(BytePairEncoder::from_rules(std::vector<TokenPair>{{97, 98}}));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) {
        threads.emplace_back([&] {
            while (!stop) (void)shared.snapshot()->encode("ab ab");
        });
    }
    threads.emplace_back([&] {
        while (!stop) shared.replace([] { return BytePairEncoder::from_rules(std::vector<TokenPair>{{97, 98}}); });
    });
    for (int round = 0; round < 40; ++round) {
        EXPECT_TRUE(forked_child_succeeds([&] { return works(shared, 1); })) << "round " << round;
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace Tokfen

#endif
