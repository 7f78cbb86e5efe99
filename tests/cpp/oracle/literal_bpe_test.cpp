// The literal reference is what the differential tests trust: its own
// steps are checked here on cases worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "tests/oracle/literal_bpe.hpp"

namespace Tokfen {
namespace {

TEST(ApplyMerge, RewritesEveryWordAndKeepsCounts) {
    std::vector<TrainingWord> words = {{{1, 2, 1, 2}, 7}, {{2, 1}, 3}, {{1, 2}, 1}};
    literal::apply_merge(words, {1, 2}, 256);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].tokens, (std::vector<TokenId>{256, 256}));
    EXPECT_EQ(words[1].tokens, (std::vector<TokenId>{2, 1}));
    EXPECT_EQ(words[2].tokens, (std::vector<TokenId>{256}));
    EXPECT_EQ(words[0].count, 7);
    EXPECT_EQ(words[1].count, 3);
}

}  // namespace
}  // namespace Tokfen
