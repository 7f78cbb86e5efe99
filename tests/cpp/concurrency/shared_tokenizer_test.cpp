/*
 * Checks that a shared encoder is replaced only when an update succeeds, while a snapshot taken
 * earlier keeps its old state.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/shared_tokenizer.hpp"

namespace Tokfen {
namespace {

TEST(SharedTokenizer, PublishesOnlyWhatSucceedsAndKeepsSnapshotsAlive) {
    const CorpusFile corpus("the the the cat cat");
    SharedTokenizer shared;
    const auto before = shared.snapshot();
    shared.update([&](BytePairEncoder& next) { next.train(corpus.path(), 2, false); });
    EXPECT_TRUE(before->merges().empty());  // a reader's snapshot never changes
    EXPECT_EQ(shared.snapshot()->merges().size(), 2u);
    // The callback throws after its training call has returned, so the count still being 2 shows
    // that a failed update is dropped whole.
    EXPECT_THROW(shared.update([&](BytePairEncoder& next) {
        next.train(corpus.path(), 1, false);
        throw std::runtime_error("failed after training");
    }),
                 std::runtime_error);
    EXPECT_EQ(shared.snapshot()->merges().size(), 2u);
}

}  // namespace
}  // namespace Tokfen
