#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "tokenizer/encoding/cache_shelf.hpp"
#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/encoding/pair_memo.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {
namespace {

// Pairs of tokens 256 + k, every third one joined: far more pairs are asked
// for than the memo has entries, so answers keep taking each other's
// entries; each answer, joined or not, is still the table's, whether it
// comes from the memo or from the table, in the first round or the second.
TEST(PairMemo, AnswersAsThePairTableDoes) {
    Vocabulary vocabulary;
    MergeRanks ranks;
    constexpr TokenId side = 400;  // 160,000 pairs asked for, ten times the entries
    TokenId made = 256 + side;
    for (TokenId left = 0; left < side; ++left) {
        for (TokenId right = 0; right < side; right += 3) {
            ASSERT_TRUE(ranks.add_pair(256 + left, 256 + right, made, made, vocabulary));
            ++made;
        }
    }
    PairMemo memo;
    EXPECT_EQ(memo.merge_of(256, 256, ranks), ranks.merge_of(256, 256));  // before any memory: the table
    memo.reserve();
    ASSERT_TRUE(memo.reserved());
    for (int round = 0; round < 2; ++round) {
        for (TokenId left = 0; left < side; ++left) {
            for (TokenId right = 0; right < side; ++right) {
                ASSERT_EQ(memo.merge_of(256 + left, 256 + right, ranks), ranks.merge_of(256 + left, 256 + right))
                    << round << ' ' << left << ' ' << right;
            }
        }
        // Byte pairs and pairs with a byte go through untouched.
        EXPECT_EQ(memo.merge_of('a', 'b', ranks), MergeRanks::no_merge);
        EXPECT_EQ(memo.merge_of(256, 'b', ranks), MergeRanks::no_merge);
    }
}

// Once a pair out of order has moved the table to its wide layout, an
// answer carries a rank apart from the token made, and ids may pass 21
// bits: the memo gives those answers as the table does, from the table
// and then from its entries.
TEST(PairMemo, AnswersAsTheWideLayoutDoes) {
    Vocabulary vocabulary;
    MergeRanks ranks;
    constexpr TokenId huge = TokenId{1} << 21;
    ASSERT_TRUE(ranks.add_pair(300, 301, 9, 400, vocabulary));
    ASSERT_TRUE(ranks.add_pair(301, 302, 3, 401, vocabulary));  // out of order: the wide layout
    ASSERT_TRUE(ranks.add_pair(300, huge, 12, huge + 1, vocabulary));
    PairMemo memo;
    memo.reserve();
    for (int round = 0; round < 2; ++round) {
        for (const auto& [left, right] : {std::pair<TokenId, TokenId>{300, 301}, {301, 302}, {300, huge},
                                          {huge, 300}, {huge - 1, huge - 1}, {302, 300}}) {
            EXPECT_EQ(memo.merge_of(left, right, ranks), ranks.merge_of(left, right))
                << round << ' ' << left << ' ' << right;
        }
    }
}

// A memo answered for one pair table; taken for a table that has since
// learned that pair, it must not give the old answer.
TEST(PairMemo, EmptiedWhenItsCachesServeOtherTables) {
    CacheLease::empty_shelf();
    Vocabulary vocabulary;
    MergeRanks ranks;
    ASSERT_TRUE(ranks.add_pair(300, 301, 400, 400, vocabulary));
    {
        CacheLease lease(ranks.identity(), nullptr);
        PairMemo& memo = lease.caches().pairs;
        memo.reserve();
        EXPECT_EQ(memo.merge_of(301, 302, ranks), MergeRanks::no_merge);
        EXPECT_EQ(MergeRanks::token_of(memo.merge_of(300, 301, ranks)), 400);
    }
    ASSERT_TRUE(ranks.add_pair(301, 302, 401, 401, vocabulary));
    {
        CacheLease lease(ranks.identity(), nullptr);
        EXPECT_EQ(MergeRanks::token_of(lease.caches().pairs.merge_of(301, 302, ranks)), 401);
    }
    CacheLease::empty_shelf();
}

}  // namespace
}  // namespace Tokfen
