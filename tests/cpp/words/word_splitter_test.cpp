/*
 * One table of texts and expected words drives WordSplitter twice, first with each text in a
 * single block and then in blocks of 1 to 4 bytes, so the rule and its independence from block
 * edges are checked on the same cases. The remaining tests take the parts beneath and above it:
 * the length read from a lead byte, the set of delimiter bytes, and count_text, which picks a
 * splitter by WordRule.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/cpp/support/listed_words.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_rule.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

using Counted = ListedWords;

// Splits `text` fed in blocks of `block_size` bytes (0: all at once).
Counted split(std::string_view text, std::size_t block_size = 0) {
    WordCounts counts;
    WordSplitter splitter(counts);
    // One more than the size, so the step is above zero even for empty text, and a single feed
    // takes everything.
    if (block_size == 0) block_size = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += block_size) splitter.feed(text.substr(at, block_size));
    // Completes the word still open at the end of the text, such as "sat" in "the cat sat";
    // listing the counts earlier could miss it.
    splitter.finish();
    return listed(counts);
}

struct SplitCase {
    std::string text;
    Counted words;  // distinct words in first-occurrence order, with counts
};

const std::vector<SplitCase>& split_cases() {
    using namespace std::string_literals;
    // Empty words are part of the rule. A multi-byte character is cut off on both sides, so two in
    // a row at the start give "", the first, "", the second: the empty word counts 2. In
    // "(\xc3\xa9t\xc3\xa9" the delimiter cuts off an empty word, the first \xc3\xa9 follows a
    // delimiter and so is not cut from the t, and the second stands alone. Each space starts a new
    // word, which is why "a   b" holds " " twice.
    static const std::vector<SplitCase> cases = {
        {"the cat sat", {{"the", 1}, {" cat", 1}, {" sat", 1}}},
        {"a   b", {{"a", 1}, {" ", 2}, {" b", 1}}},
        {"x...", {{"x", 1}, {".", 3}}},
        {"well-known", {{"well", 1}, {"-", 1}, {"known", 1}}},
        {"a, b", {{"a", 1}, {",", 1}, {" b", 1}}},
        {"a\r\nb", {{"a\r", 1}, {"\n", 1}, {"b", 1}}},
        {"a\tb", {{"a\tb", 1}}},
        {"a$b", {{"a$b", 1}}},
        {"a@b|c", {{"a@b|c", 1}}},
        {"h\xc3\xa9llo", {{"h", 1}, {"\xc3\xa9", 1}, {"llo", 1}}},
        {"a \xc3\xa9", {{"a", 1}, {" ", 1}, {"\xc3\xa9", 1}}},
        {"x,\xc3\xa9" "a", {{"x", 1}, {",", 1}, {"\xc3\xa9" "a", 1}}},
        {"(\xc3\xa9t\xc3\xa9", {{"", 1}, {"(", 1}, {"\xc3\xa9t", 1}, {"\xc3\xa9", 1}}},
        {" cat", {{"", 1}, {" cat", 1}}},
        {"\xe6\x97\xa5\xe6\x9c\xac", {{"", 2}, {"\xe6\x97\xa5", 1}, {"\xe6\x9c\xac", 1}}},
        {"a ", {{"a", 1}, {" ", 1}}},
        {"a\0b"s, {{"a", 1}, {"\0b"s, 1}}},
        {"", {}},
        // The byte after a delimiter run is never cut off, even a space.
        {"a. b", {{"a", 1}, {".", 1}, {" b", 1}}},
        {"(( x", {{"", 1}, {"(", 2}, {" x", 1}}},
        {"x.", {{"x", 1}, {".", 1}}},
        // A lead byte takes the bytes it announces whatever they are; one cut
        // off by the end keeps what remains.
        {"a\xe6 bc", {{"a", 1}, {"\xe6 b", 1}, {"c", 1}}},
        {"ab\xf0\x9f", {{"ab", 1}, {"\xf0\x9f", 1}}},
        {"\x80\xbf\xff", {{"\x80\xbf\xff", 1}}},
    };
    return cases;
}

TEST(WordSplitter, CutsTextIntoCountedWords) {
    for (const SplitCase& c : split_cases()) {
        EXPECT_EQ(split(c.text), c.words) << "text: " << c.text;
    }
}

TEST(WordSplitter, GivesTheSameWordsWhateverTheBlockSize) {
    for (const SplitCase& c : split_cases()) {
        // With blocks of one byte, each lead byte arrives without the bytes it announces, and each
        // delimiter without the byte after it, so the splitter has to carry that state from one
        // feed to the next.
        for (std::size_t block_size = 1; block_size <= 4; ++block_size) {
            EXPECT_EQ(split(c.text, block_size), c.words) << "text: " << c.text << " block " << block_size;
        }
    }
}

TEST(Utf8SequenceLength, JudgesFromTheLeadByteAlone) {
    // Both ends of each range are tried. Continuation bytes and 0xF8 to 0xFF give 1, not 0, so a
    // step by this length always moves forward.
    const std::vector<std::pair<int, int>> ranges = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2},
                                                     {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4},
                                                     {0xF8, 1}, {0xFF, 1}};
    for (auto [byte, length] : ranges) {
        EXPECT_EQ(utf8_sequence_length(static_cast<std::uint8_t>(byte)), length) << byte;
    }
}

TEST(WordDelimiters, AreTheThirtyPunctuationAndLineFeedBytes) {
    int delimiters = 0;
    // The counter is an int because an 8-bit one would wrap to 0 before reaching 256. Each true
    // result adds 1.
    for (int byte = 0; byte < 256; ++byte) delimiters += is_word_delimiter(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(delimiters, 30);
    for (char ordinary : std::string("$@|\t\r\x01 ")) EXPECT_FALSE(is_word_delimiter(ordinary)) << ordinary;
    // NUL is asked about separately, since a string built from a literal would end at it.
    EXPECT_FALSE(is_word_delimiter(0));
}

TEST(CountText, UsesTheRuleItIsGiven) {
    const std::string text = "\xc3\xa9t\xc3\xa9 (\xc3\xa9t\xc3\xa9)";  // été (été)
    WordCounts by_delimiters, by_splitter;
    count_text(text, by_delimiters, WordRule::delimiters);
    WordSplitter splitter(by_splitter);
    splitter.feed(text);
    splitter.finish();
    EXPECT_EQ(listed(by_delimiters), listed(by_splitter));
    // Only this part depends on the build, so it is guarded by itself and the other checks still
    // run.
    if (unicode_words_available()) {
        WordCounts by_unicode;
        count_text(text, by_unicode, WordRule::unicode);
        // The single space joins the parenthesis after it, giving " (", while the accented letters
        // stay within one word, which is therefore counted twice.
        EXPECT_EQ(listed(by_unicode), (ListedWords{{"\xc3\xa9t\xc3\xa9", 2}, {" (", 1}, {")", 1}}));
    }
    // Names are matched with their case, and an unknown one gives an empty optional, not a default
    // rule.
    EXPECT_EQ(word_rule_named("unicode"), WordRule::unicode);
    EXPECT_EQ(word_rule_named("delimiters"), WordRule::delimiters);
    EXPECT_EQ(word_rule_named("Unicode"), std::nullopt);
}

}  // namespace
}  // namespace Tokfen
