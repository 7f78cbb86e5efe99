// Tokens far longer than any text, as a crafted model makes them, are
// measured and read without being built whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/cpp/support/doubling_rules.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {
namespace {

TEST(Vocabulary, LongTokensAreWalkedWithoutBeingBuilt) {
    const BytePairEncoder encoder = BytePairEncoder::from_rules(doubling_rules(31));
    const Vocabulary& vocabulary = encoder.vocabulary();
    EXPECT_EQ(vocabulary.length_of(286), std::uint64_t{1} << 31);
    EXPECT_EQ(vocabulary.total_length(std::vector<TokenId>{286, 286, 97, -1, 9999}), (std::uint64_t{1} << 32) + 1);
    EXPECT_EQ(vocabulary.prefix_of(286, 5), ByteString(5, 'a'));
    EXPECT_EQ(vocabulary.prefix_of(97, 5), ByteString{'a'});
    EXPECT_EQ(vocabulary.prefix_of(9999, 5), ByteString{});
    // Stopping early stops the walk: a few runs of a 2 GiB token.
    int runs = 0;
    EXPECT_FALSE(vocabulary.for_each_run(286, [&](std::string_view) { return ++runs < 3; }));
    EXPECT_EQ(runs, 3);
}

TEST(Vocabulary, RunsOfATokenAreItsBytesInOrder) {
    // Tokens of mixed depth and length, long ones built from parts.
    std::vector<TokenPair> rules = {{104, 105}, {256, 33}};
    for (int k = 0; k < 12; ++k) rules.push_back({static_cast<TokenId>(256 + rules.size() - 1), k % 2 == 0 ? 257 : 98});
    const BytePairEncoder encoder = BytePairEncoder::from_rules(rules);
    for (TokenId id = 0; id < static_cast<TokenId>(encoder.vocabulary().size()); ++id) {
        ByteString walked;
        EXPECT_TRUE(encoder.vocabulary().for_each_run(id, [&](std::string_view run) {
            EXPECT_LE(run.size(), Vocabulary::flat_length);
            walked.insert(walked.end(), run.begin(), run.end());
            return true;
        }));
        EXPECT_EQ(walked, encoder.vocabulary().bytes_of(id)) << id;
        const ByteString start = encoder.vocabulary().prefix_of(id, 40);
        EXPECT_EQ(start, ByteString(walked.begin(), walked.begin() + std::min<std::size_t>(40, walked.size())));
    }
}

}  // namespace
}  // namespace Tokfen
