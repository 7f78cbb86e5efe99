/*
 * Text is fed to a UnicodeWordSplitter in blocks, and the words it adds to a WordCounts are
 * compared, with their order and counts, against fixed tables or another way of splitting the same
 * text. The results must not depend on where a block ends, even inside a character. The last two
 * tests cover is_unicode_safe_cut, first as a rule on single positions and then by splitting both
 * sides of each allowed cut apart. Tests that split text are skipped when
 * unicode_words_available() is false.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/cpp/support/listed_words.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_counts.hpp"

namespace Tokfen {
namespace {

// Adds to whatever counts already holds. block_size must not be zero, or the loop would never
// advance; substr shortens the last block. finish() comes after all the blocks, since until then
// the splitter cannot know that the last word has ended.
void count_unicode_words(std::string_view text, std::size_t block_size, WordCounts& counts) {
    UnicodeWordSplitter splitter(counts);
    for (std::size_t at = 0; at < text.size(); at += block_size) splitter.feed(text.substr(at, block_size));
    splitter.finish();
}

ListedWords unicode_words(std::string_view text, std::size_t block_size) {
    WordCounts counts;
    count_unicode_words(text, block_size, counts);
    return listed(counts);
}

// Cases of each branch of the rule; the Python tests check it against the
// regular expression on random and real text.
TEST(UnicodeWordSplitter, CutsRunsOfOneClassAndJoinsASingleLeadingSpace) {
    if (!unicode_words_available()) GTEST_SKIP() << "built without utf8proc";
    const std::vector<std::pair<std::string, ListedWords>> cases = {
        {"Hello world", {{"Hello", 1}, {" world", 1}}},
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80",  // Привет мир
         {{"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 1}, {" \xd0\xbc\xd0\xb8\xd1\x80", 1}}},
        {"e\xcc\x81t\xc3\xa9 2024!", {{"e\xcc\x81t\xc3\xa9", 1}, {" 2024", 1}, {"!", 1}}},  // a combining mark
        {"a  b", {{"a", 1}, {" ", 1}, {" b", 1}}},
        {"a\n\nb", {{"a", 1}, {"\n\n", 1}, {"b", 1}}},
        {"a \n b", {{"a", 1}, {" \n", 1}, {" b", 1}}},
        {"x ...", {{"x", 1}, {" ...", 1}}},
        {"end  ", {{"end", 1}, {"  ", 1}}},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 1}}},  // 日本語
        {"a\xff\xfe" "b", {{"a", 1}, {"\xff", 1}, {"\xfe", 1}, {"b", 1}}},
        {" \xff", {{" ", 1}, {"\xff", 1}}},
        {"\xe2\x82 x", {{"\xe2", 1}, {"\x82", 1}, {" x", 1}}},  // a sequence cut short
        {"a\xc2\xa0" "b", {{"a", 1}, {"\xc2\xa0", 1}, {"b", 1}}},  // no-break space: whitespace, not a space
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        // Blocks of 1 to 3 bytes part the multi-byte characters and the runs of spaces.
        // text.size() + 1 feeds everything at once and stays above zero for the empty text.
        for (std::size_t block_size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, text.size() + 1}) {
            EXPECT_EQ(unicode_words(text, block_size), expected) << "text: " << text << ", blocks of " << block_size;
        }
    }
}

TEST(UnicodeWordSplitter, CountsALongWordFedInSmallBlocksOnce) {
    if (!unicode_words_available()) GTEST_SKIP() << "built without utf8proc";
    // The length is no multiple of 7: 28571 blocks hold only x, and the next holds the last three
    // x's together with " y", so the word also ends inside a block.
    const std::string word(200000, 'x');
    EXPECT_EQ(unicode_words(word + " y", 7), (ListedWords{{word, 1}, {" y", 1}}));
}

// The allowed cuts here all fall just before a line feed. "a\r\ncd" fails at 2 because the byte
// before is whitespace, and "\xc3\xa9\nx" because it is not ASCII. Neither end of the text
// qualifies. NUL counts as an ordinary ASCII character, and its case passes a length so that the
// string does not stop there.
TEST(UnicodeWordSplitter, SafeCutsAreTheOnesAfterAnAsciiCharacterOtherThanWhitespace) {
    const std::vector<std::tuple<std::string, std::size_t, bool>> cases = {
        {"ab\ncd", 2, true},   {"a.\ncd", 2, true},   {std::string("a\0\nb", 4), 2, true},
        {"a \ncd", 2, false},  {"a\t\ncd", 2, false}, {"a\n\ncd", 2, false},
        {"a\r\ncd", 2, false}, {"\xc3\xa9\nx", 2, false}, {"ab\ncd", 1, false},
        {"\nab", 0, false},     {"ab\n", 3, false},     {"ab cd", 2, false},
    };
    for (const auto& [text, at, safe] : cases) {
        EXPECT_EQ(is_unicode_safe_cut(text, at), safe) << "\"" << text << "\" at " << at;
    }
}

// At every place is_unicode_safe_cut allows, the two sides counted on their
// own and joined give the words of the whole.
TEST(UnicodeWordSplitter, SafeCutsCountAsTheWhole) {
    if (!unicode_words_available()) GTEST_SKIP() << "built without utf8proc";
    // Whole characters are mixed with broken sequences. Space and line feed are listed twice,
    // which makes runs of whitespace and possible cuts more frequent.
    static const char* const palette[] = {
        "a", "Z", "7", " ", " ", "\n", "\n", "\r", "\t", "\x0b", "'", "!", "\x1f", "\x01",
        "\xc3\xa9", "\xcc\x81", "\xd9\xa3", "\xc2\xa0", "\xc2\x85", "\xe3\x80\x80", "\xf0\x9f\x98\x80",
        "\xff", "\xe4\xb8", "\x80",
    };
    std::mt19937 random(20261217);
    std::size_t safe_cuts = 0;
    for (int n = 0; n < 400; ++n) {
        std::string text;
        // The random length is drawn once, giving 0 to 23 entries, so empty texts occur too.
        for (std::size_t k = random() % 24; k > 0; --k) text += palette[random() % std::size(palette)];
        WordCounts whole;
        count_unicode_words(text, text.size() + 1, whole);
        for (std::size_t at = 0; at <= text.size(); ++at) {
            if (!is_unicode_safe_cut(text, at)) continue;
            ++safe_cuts;
            WordCounts halves;
            WordCounts second;
            count_unicode_words(std::string_view(text).substr(0, at), text.size() + 1, halves);
            count_unicode_words(std::string_view(text).substr(at), text.size() + 1, second);
            // Order matters: the first side's words must come before the second's to keep
            // first-occurrence order. "a\na" cut at 1 gives a:1, then \n:1 and a:1, which join to
            // a:2, \n:1, as in the whole.
            halves.append(second);
            EXPECT_EQ(listed(halves), listed(whole)) << "\"" << text << "\" cut at " << at;
        }
    }
    EXPECT_GT(safe_cuts, 50u);  // the texts do meet the rule
}

}  // namespace
}  // namespace Tokfen
