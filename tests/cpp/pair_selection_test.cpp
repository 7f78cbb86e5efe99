/*
 * Checks the choice of the next pair to merge: adjacent pairs are totalled over the words, each
 * weighted by its word's count, and among equal totals the one that got there first wins.
 */
#include <gtest/gtest.h>

#include "tokenizer/pair_selection.hpp"

namespace Tokfen {
namespace {

struct SelectionCase {
    const char* name;
    std::vector<TrainingWord> words;
    TokenPair expected;
};

TEST(MostFrequentPair, PicksTheHighestTotalThatWasReachedFirst) {
    constexpr TokenId a = 97, b = 98, c = 99, d = 100, x = 120;
    // In the case of the later pair, (a, b) has 2 when (c, d) reaches 3; the third word lifts (a,
    // b) only to an equal 3, too late.
    const std::vector<SelectionCase> cases = {
        {"no words", {}, no_pair},
        {"only single tokens", {{{a}, 5}, {{b}, 2}}, no_pair},
        {"tie goes to the first to reach it", {{{a, b}, 3}, {{c, d}, 3}}, {a, b}},
        {"a later pair reaching the max first wins", {{{a, b}, 2}, {{c, d}, 3}, {{a, b, x}, 1}}, {c, d}},
        {"order inside a pair matters", {{{a, b}, 1}, {{b, a}, 1}}, {a, b}},
        {"overlapping occurrences all count", {{{a, a, a}, 2}}, {a, a}},
        {"counts weigh the pairs", {{{a, b, c}, 1}, {{b, c}, 1}}, {b, c}},
        {"a heavy word outweighs many light ones", {{{a, b}, 1}, {{a, b}, 1}, {{c, d}, 3}}, {c, d}},
    };
    for (const SelectionCase& selection : cases) {
        EXPECT_EQ(most_frequent_pair(selection.words), selection.expected) << selection.name;
    }
}

TEST(MostFrequentPair, KeepsTotalsBeyondThirtyTwoBits) {
    // This is 3221225472, above the signed 32-bit limit of 2147483647. The last word's count of 1
    // decides: without it the totals tie and (1, 2) would win.
    const std::int64_t huge = std::int64_t{3} << 30;
    const std::vector<TrainingWord> words = {{{1, 2}, huge}, {{3, 4}, huge}, {{3, 4}, 1}};
    EXPECT_EQ(most_frequent_pair(words), (TokenPair{3, 4}));
}

}  // namespace
}  // namespace Tokfen
