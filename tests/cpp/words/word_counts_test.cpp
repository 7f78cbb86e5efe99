#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "tests/cpp/support/listed_words.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_splitter.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen {
namespace {

// 8-byte words that an unkeyed multiply-xorshift hash sends to one bucket of
// a table indexed by the hash's low 20 bits. Each is made by running that
// (invertible) hash backwards from a value whose low 20 bits are zero, and
// kept when all its bytes can stand in a word.
std::vector<std::string> words_colliding_in_an_unkeyed_table(std::size_t count) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t inverse = multiplier;  // Newton's iteration for the inverse mod 2^64
    for (int k = 0; k < 5; ++k) inverse *= 2 - multiplier * inverse;
    const std::uint64_t start = 8 * multiplier;

    std::mt19937_64 random(20);
    std::set<std::string> words;
    while (words.size() < count) {
        const std::uint64_t target = random() << 20;
        const std::uint64_t h2 = target ^ (target >> 32);
        const std::uint64_t y = h2 * inverse;
        const std::uint64_t x = y ^ (y >> 29) ^ (y >> 58);
        const std::uint64_t block = (x * inverse) ^ start;
        std::string word(8, '\0');
        std::memcpy(word.data(), &block, 8);
        bool plain = true;
        for (unsigned char byte : word) {
            plain = plain && byte != ' ' && byte != 0 && !is_word_delimiter(byte) && utf8_sequence_length(byte) == 1;
        }
        if (plain) words.insert(word);
    }
    return {words.begin(), words.end()};
}

TEST(WordCounts, CountsInFirstOccurrenceOrderWhateverTheHashKey) {
    const std::vector<std::string> text = {"b", "a", "b", "", "ccc", "a", "b"};
    const ListedWords expected = {{"b", 3}, {"a", 2}, {"", 1}, {"ccc", 1}};
    for (const HashKey key : {HashKey{1, 3}, HashKey{0xDEADBEEF, 0x12345}, process_hash_key()}) {
        WordCounts counts(WordLimits{}, key);
        for (const std::string& word : text) counts.add(word);
        EXPECT_EQ(listed(counts), expected);
    }
}

TEST(WordCounts, WordsCraftedToCollideStillSpreadOut) {
    const std::vector<std::string> words = words_colliding_in_an_unkeyed_table(40000);
    WordCounts counts;
    for (const std::string& word : words) counts.add(word);
    for (const std::string& word : words) counts.add(word, 2);
    ASSERT_EQ(counts.size(), words.size());
    for (const WordCount& entry : counts.entries()) ASSERT_EQ(entry.count, 3);
    // Half full at most, so a keyed hash keeps every word within a few
    // steps; sharing one bucket would take thousands.
    EXPECT_LT(counts.longest_probe(), 40u);
}

TEST(WordCounts, RefusesWordsBeyondItsLimitsAndStaysAsItWas) {
    struct Case {
        WordLimits limits;
        std::vector<std::string> words;
        std::string message;
    };
    const Case cases[] = {
        {{10, 100}, {"abcd", "efgh", "abcd", "ijk"}, "its distinct words hold more than 10 bytes"},
        {{100, 3}, {"a", "b", "c", "a", "d"}, "it holds more than 3 distinct words"},
    };
    for (const Case& c : cases) {
        WordCounts counts(c.limits);
        for (std::size_t k = 0; k + 1 < c.words.size(); ++k) counts.add(c.words[k]);
        const ListedWords before = listed(counts);
        try {
            counts.add(c.words.back());
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::corpus_too_large);
            EXPECT_NE(std::string(error.what()).find("[ERROR]::CORPUS_TOO_LARGE: " + c.message), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(listed(counts), before);
        counts.add(c.words.front(), 5);  // a word already held is still counted
        EXPECT_EQ(counts.entries().front().count, before.front().second + 5);
    }
}

}  // namespace
}  // namespace Tokfen
