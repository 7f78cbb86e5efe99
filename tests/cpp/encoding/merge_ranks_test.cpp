#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {
namespace {

struct Pair {
    TokenId left, right;
    std::int32_t rank;
    TokenId made;
};

// Pairs whose ranks follow the tokens they make are held in the compact
// layout, the others in the wide one, moved there when the first pair out
// of order comes: either way every pair keeps its rank, and the lowest rank
// orders first.
TEST(MergeRanks, PairsKeepTheirRanksWhicheverTheLayout) {
    constexpr TokenId huge = TokenId{1} << 21;  // past the compact layout's ids
    const std::vector<std::vector<Pair>> cases = {
        // In order, as learned rules and tiktoken's cuts are (two cuts of 301).
        {{'a', 'b', 3, 299}, {'b', 'c', 7, 300}, {299, 'c', 8, 301}, {'a', 300, 8, 301}},
        // A later pair makes an earlier token.
        {{'a', 'b', 3, 300}, {'b', 'c', 7, 299}, {'c', 'd', 9, 301}},
        // One token made by two pairs of different ranks.
        {{'a', 'b', 3, 299}, {'b', 'c', 7, 300}, {'a', 300, 8, 301}, {299, 'c', 12, 301}},
        // Ranks against the order of the tokens made.
        {{'a', 'b', 5, 299}, {'b', 'c', 2, 300}},
        // An id past 21 bits.
        {{'a', 'b', 3, 299}, {'b', 'c', 7, huge}, {299, huge, 9, huge + 1}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        Vocabulary vocabulary;
        MergeRanks ranks;
        for (const Pair& pair : cases[k]) ASSERT_TRUE(ranks.add_pair(pair.left, pair.right, pair.rank, pair.made, vocabulary));
        for (const Pair& pair : cases[k]) {
            EXPECT_EQ(ranks.rank_of(pair.left, pair.right), pair.rank) << k;
            EXPECT_EQ(MergeRanks::token_of(ranks.merge_of(pair.left, pair.right)), pair.made) << k;
            EXPECT_FALSE(ranks.add_pair(pair.left, pair.right, pair.rank + 100, pair.made + 1, vocabulary)) << k;
            for (const Pair& other : cases[k]) {
                EXPECT_EQ(ranks.merge_of(pair.left, pair.right) < ranks.merge_of(other.left, other.right),
                          pair.rank < other.rank)
                    << k;
            }
        }
        EXPECT_EQ(ranks.rank_of('x', 'y'), MergeRanks::none) << k;
        EXPECT_EQ(ranks.merge_of('c', 'a'), MergeRanks::no_merge) << k;
        EXPECT_EQ(ranks.merge_of(299, 'a'), MergeRanks::no_merge) << k;
        EXPECT_EQ(ranks.merge_of(huge, huge), MergeRanks::no_merge) << k;
    }
}

// A table sized for pairs known up front runs fuller than one that grows:
// every pair must still be found, in either layout, when more pairs come
// than were announced, and when the layout changes midway.
TEST(MergeRanks, TablesSizedForKnownPairsFindThemAll) {
    constexpr std::size_t count = 3000;  // 3,750 slots, four fifths full, when all are announced
    const auto pair_of = [](std::size_t k) {
        return Pair{static_cast<TokenId>(300 + k % 97), static_cast<TokenId>(300 + k / 97), static_cast<std::int32_t>(k),
                    static_cast<TokenId>(10000 + k)};
    };
    for (const std::size_t announced : {count, count / 2}) {
        for (const std::size_t out_of_order_at : {count, count / 3}) {
            SCOPED_TRACE(testing::Message() << announced << " announced, out of order at " << out_of_order_at);
            Vocabulary vocabulary;
            MergeRanks ranks;
            ranks.reserve_known(announced);
            for (std::size_t k = 0; k < count; ++k) {
                Pair pair = pair_of(k);
                if (k >= out_of_order_at) pair.made = static_cast<TokenId>(10000 - k);  // moves to the wide layout
                ASSERT_TRUE(ranks.add_pair(pair.left, pair.right, pair.rank, pair.made, vocabulary));
            }
            for (std::size_t k = 0; k < count; ++k) {
                const Pair pair = pair_of(k);
                ASSERT_EQ(ranks.rank_of(pair.left, pair.right), pair.rank) << k;
            }
            EXPECT_EQ(ranks.rank_of(299, 300), MergeRanks::none);
            EXPECT_EQ(ranks.merge_of(300 + 97, 300), MergeRanks::no_merge);
        }
    }
}

// The compact layout of known pairs takes as many slots as four fifths full
// needs, a power of two or not, and probes past its end to its start.
TEST(MergeRanks, CompactTablesTakeTheSlotsTheirKnownPairsNeed) {
    for (const std::size_t count : {std::size_t{819}, std::size_t{3001}, std::size_t{20000}}) {
        SCOPED_TRACE(count);
        Vocabulary vocabulary;
        MergeRanks ranks;
        ranks.reserve_known(count);
        const std::size_t slots = ranks.slot_count();
        EXPECT_EQ(slots, std::max<std::size_t>(1024, count + (count + 3) / 4));
        // In the order of the tokens made, as tiktoken's cuts come.
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_TRUE(ranks.add_pair(static_cast<TokenId>(300 + k % 211), static_cast<TokenId>(300 + k / 211),
                                       static_cast<std::int32_t>(k), static_cast<TokenId>(100000 + k), vocabulary));
        }
        EXPECT_EQ(ranks.slot_count(), slots);
        for (std::size_t k = 0; k < count; ++k) {
            const auto left = static_cast<TokenId>(300 + k % 211), right = static_cast<TokenId>(300 + k / 211);
            ASSERT_EQ(MergeRanks::token_of(ranks.merge_of(left, right)), static_cast<TokenId>(100000 + k));
            ASSERT_EQ(ranks.rank_of(left, right), static_cast<std::int32_t>(k));
            ASSERT_EQ(ranks.merge_of(right + 1000, left), MergeRanks::no_merge);
        }
    }
}

}  // namespace
}  // namespace Tokfen
