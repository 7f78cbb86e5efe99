/*
 * Checks the pair counter that training updates merge by merge. Hand-worked cases fix which pair
 * wins and how ties fall, for both the counter and a plain recount of the words. Later tests
 * alternate choosing a pair with merging it and look at the tokens left in the words. The last one
 * runs the counter and the recount side by side until no acceptable pair remains.
 */
#include <gtest/gtest.h>

#include "tests/oracle/literal_bpe.hpp"
#include "tokenizer/training/incremental_pair_counts.hpp"

namespace Tokfen {
namespace {

// Each word is a token sequence with the number of times it occurs, and that number weighs every
// pair in it. no_pair is the expected answer when no word has two tokens.
struct SelectionCase {
    const char* name;
    std::vector<TrainingWord> words;
    TokenPair expected;
};

const std::vector<SelectionCase>& selection_cases() {
    constexpr TokenId a = 97, b = 98, c = 99, d = 100, x = 120;
    // Totals build up in word order, which settles ties. In the case with x, (a b) stands at 2
    // when (c d) reaches 3, and catches up only with the third word, so (c d) wins. The word a a a
    // with count 2 gives (a a) a total of 4. In the last case 3 x 2^30 is 3221225472, beyond a
    // signed 32-bit integer, and the single extra occurrence decides.
    static const std::vector<SelectionCase> cases = {
        {"no words", {}, no_pair},
        {"only single tokens", {{{a}, 5}, {{b}, 2}}, no_pair},
        {"tie goes to the first to reach it", {{{a, b}, 3}, {{c, d}, 3}}, {a, b}},
        {"a later pair reaching the max first wins", {{{a, b}, 2}, {{c, d}, 3}, {{a, b, x}, 1}}, {c, d}},
        {"order inside a pair matters", {{{a, b}, 1}, {{b, a}, 1}}, {a, b}},
        {"overlapping occurrences all count", {{{a, a, a}, 2}}, {a, a}},
        {"counts weigh the pairs", {{{a, b, c}, 1}, {{b, c}, 1}}, {b, c}},
        {"a heavy word outweighs many light ones", {{{a, b}, 1}, {{a, b}, 1}, {{c, d}, 3}}, {c, d}},
        {"tie inside one word goes to the leftmost last occurrence", {{{c, d, a, b}, 1}}, {c, d}},
        {"totals beyond 32 bits", {{{1, 2}, std::int64_t{3} << 30}, {{3, 4}, std::int64_t{3} << 30}, {{3, 4}, 1}}, {3, 4}},
    };
    return cases;
}

TEST(MostFrequentPair, PicksTheHighestTotalThatWasReachedFirst) {
    for (const SelectionCase& selection : selection_cases()) {
        // The recount must meet the same expectations, which is what lets it act as the reference
        // in the last test.
        EXPECT_EQ(literal::most_frequent_pair(selection.words), selection.expected) << selection.name;

        IncrementalPairCounts counts(selection.words);
        EXPECT_EQ(counts.most_frequent_pair(), selection.expected) << "incremental: " << selection.name;
    }
}

TEST(IncrementalPairCounts, FollowsTheWordsThroughMerges) {
    // aaaa: (a a) -> 256 leaves 256 256, which merges into 257; then nothing.
    IncrementalPairCounts counts({{{97, 97, 97, 97}, 3}, {{98, 97, 97, 97}, 1}});
    // (97 97) totals 11: three overlapping occurrences in the first word times 3, plus two in the
    // second.
    ASSERT_EQ(counts.most_frequent_pair(), (TokenPair{97, 97}));
    counts.merge({97, 97}, 256);
    EXPECT_EQ(counts.tokens_of(0), (std::vector<TokenId>{256, 256}));
    // Merging goes from the left, so of the three a's the first two join and the last stays.
    EXPECT_EQ(counts.tokens_of(1), (std::vector<TokenId>{98, 256, 97}));
    ASSERT_EQ(counts.most_frequent_pair(), (TokenPair{256, 256}));
    counts.merge({256, 256}, 257);
    EXPECT_EQ(counts.tokens_of(0), std::vector<TokenId>{257});
    // (98 256) and (256 97) both total 1 in the second word; the left one wins the tie.
    ASSERT_EQ(counts.most_frequent_pair(), (TokenPair{98, 256}));
    counts.merge({98, 256}, 258);
    ASSERT_EQ(counts.most_frequent_pair(), (TokenPair{258, 97}));
    counts.merge({258, 97}, 259);
    EXPECT_EQ(counts.tokens_of(1), std::vector<TokenId>{259});
    EXPECT_EQ(counts.most_frequent_pair(), no_pair);
}

TEST(IncrementalPairCounts, PassesOverRefusedPairsAndTakesTheNextBest) {
    constexpr TokenId a = 97, b = 98, c = 99, d = 100;
    // Totals: (a b) 6, (b c) 5, (c d) 3, (a c) 3.
    IncrementalPairCounts counts({{{a, b, c}, 5}, {{c, d}, 3}, {{a, c}, 3}, {{a, b}, 1}});
    const auto refuse_ab = [&](TokenPair pair) { return pair != TokenPair{a, b}; };
    const auto choice = counts.choose_pair(refuse_ab);
    // (a b) has the higher total but is refused, so the next best is taken along with its own
    // total.
    EXPECT_EQ(choice.pair, (TokenPair{b, c}));
    EXPECT_EQ(choice.total, 5);
    // Selecting again before a merge gives the same pair.
    EXPECT_EQ(counts.choose_pair(refuse_ab).pair, (TokenPair{b, c}));
    counts.merge({b, c}, 256);
    EXPECT_EQ(counts.tokens_of(0), (std::vector<TokenId>{a, 256}));
    const auto next = counts.choose_pair(refuse_ab);
    // The merge created this pair in the word with count 5, which puts it ahead of (c d) and (a c)
    // at 3.
    EXPECT_EQ(next.pair, (TokenPair{a, 256}));
    EXPECT_EQ(next.total, 5);
    // Refusing more (every pair starting with a) keeps (a b) refused.
    const auto not_after_a = [&](TokenPair pair) { return pair.left != a; };
    // Now (a 256), (a c) and (a b) are all refused, leaving (c d) with 3.
    EXPECT_EQ(counts.choose_pair(not_after_a).pair, (TokenPair{c, d}));
    counts.merge({c, d}, 257);
    EXPECT_EQ(counts.choose_pair(not_after_a).pair, no_pair);
    // Refused pairs still occur.
    EXPECT_TRUE(counts.any_pair_left());
}

TEST(IncrementalPairCounts, KnowsWhenNoPairIsLeft) {
    // The word with the single token 99 never has a pair, so merging the other word down to one
    // token leaves none at all.
    IncrementalPairCounts counts({{{97, 98}, 2}, {{99}, 4}});
    EXPECT_TRUE(counts.any_pair_left());
    counts.merge({97, 98}, 256);
    EXPECT_FALSE(counts.any_pair_left());
    EXPECT_EQ(counts.most_frequent_pair(), no_pair);
}

TEST(IncrementalPairCounts, ChoosingUnderALimitMatchesTheLiteralRecountThroughMerges) {
    // Every pair whose left token is odd is refused; each step is checked
    // against the recount restricted the same way.
    std::vector<TrainingWord> words = {{{1, 2, 1, 2, 3}, 2}, {{2, 3, 2, 3}, 1}, {{3, 1, 2, 4, 1, 2}, 1}, {{4, 4, 4}, 3}};
    // Built before the loop starts rewriting words, so both sides begin with the same tokens.
    IncrementalPairCounts counts(words);
    // The limit matters from the first step: (1 2) and (4 4) both total 6, but 1 is odd, so (4 4)
    // is taken. New ids follow the same test, so 256 may start a later pair and 257 may not.
    const auto even_left = [](TokenPair pair) { return pair.left % 2 == 0; };
    // Has no bound of its own; it ends because each merge shortens at least one word, until no
    // acceptable pair is left.
    for (TokenId new_id = 256;; ++new_id) {
        const literal::PairChoice expected = literal::most_frequent_pair(words, even_left);
        const auto choice = counts.choose_pair(even_left);
        // ASSERT, because once the two sides choose differently they would merge different pairs
        // and later steps would mean nothing.
        ASSERT_EQ(choice.pair, expected.pair) << "rule " << new_id;
        ASSERT_EQ(choice.total, expected.total) << "rule " << new_id;
        if (choice.pair == no_pair) break;
        // Both sides apply the same rule under the same id, which keeps them comparable in the
        // next round.
        counts.merge(choice.pair, new_id);
        literal::apply_merge(words, choice.pair, new_id);
    }
}

}  // namespace
}  // namespace Tokfen
