/*
 * Checks that parallel_for runs each of its items exactly once across threads, and that an
 * exception thrown by one item reaches the caller with its type and message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/concurrency/parallel_for.hpp"

namespace Tokfen {
namespace {

TEST(ParallelFor, RunsEveryItemOnceAndPassesTheFirstFailureOn) {
    std::vector<std::atomic<int>> runs(1000);
    parallel_for(runs.size(), 4, Cancellation::none(), [&](std::size_t k) { ++runs[k]; });
    for (const auto& count : runs) ASSERT_EQ(count.load(), 1);

    try {
        // Only one item in 100,000 throws, so the message must come from it.
        parallel_for(100000, 3, Cancellation::none(), [&](std::size_t k) {
            if (k == 10) throw std::invalid_argument("item 10");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "item 10");
    }
}

}  // namespace
}  // namespace Tokfen
