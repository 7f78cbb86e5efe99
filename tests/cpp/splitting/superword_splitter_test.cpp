// The hand-written splitter of the default second-stage pattern against
// PCRE2 running the same split rule: the same pieces on random texts of the
// characters where the pattern's choices turn (spaces before and after
// other whitespace, runs of one, two and more punctuation marks, digits in
// and past threes, line breaks and slashes after punctuation) and of code
// points from all over Unicode, whole, in small batches, and cut short
// while more of the text may follow.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cpp/support/pieces_of.hpp"
#include "tokenizer/splitting/pattern_character_classes.hpp"
#include "tokenizer/splitting/piece_ends.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/splitting/code_point_utf8.hpp"
#include "tokenizer/splitting/superword_splitter.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {
namespace {

// Characters the pattern tells apart, ASCII and not: letters, digits
// (Arabic-Indic, Roman numeral), spaces and other whitespace (no-break
// space, NEL, ideographic space, U+180E, which PCRE2 counts as \s and
// tiktoken does not), marks, symbols, emoji.
const std::vector<std::string>& alphabet() {
    static const std::vector<std::string> characters = [] {
        std::vector<std::string> out;
        for (const char c : std::string_view("aZ09 \t\n\r\v\f/.,;-_'\"()")) out.emplace_back(1, c);
        for (const char32_t c : {0xA0u, 0x85u, 0x3000u, 0x180Eu, 0x2028u, 0x661u, 0x2167u, 0xE9u, 0x301u, 0x4E2Du,
                                 0x20ACu, 0x1F600u, 0x31350u, 0xFFFDu}) {
            out.push_back(utf8_of_code_point(c));
        }
        return out;
    }();
    return characters;
}

std::string random_text(std::mt19937& random, std::size_t length) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet().size() - 1);
    std::uniform_int_distribution<std::uint32_t> any_code_point(0x80, 0x10FFFF);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    for (std::size_t k = 0; k < length; ++k) {
        const int roll = percent(random);
        if (roll < 30) {
            text += ' ';  // spaces in runs, as the pattern's choices need
        } else if (roll < 35) {
            char32_t c;
            do c = any_code_point(random); while (c >= 0xD800 && c < 0xE000);
            text += utf8_of_code_point(c);
        } else {
            text += alphabet()[pick(random)];
        }
    }
    return text;
}

const RegexPattern& pcre2_rule() {
    static const RegexPattern pattern(SuperwordStage{default_superword_pattern, 0}.split_rule().pattern);
    return pattern;
}

std::vector<std::size_t> all_ends(std::string_view text, std::size_t batch, bool by_hand) {
    std::vector<std::size_t> ends;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t before = ends.size();
        from = by_hand ? split_default_superwords(text, from, ends, batch, false)
                       : pcre2_rule().split(text, from, ends, batch, false);
        if (ends.size() == before) break;
    }
    return ends;
}

TEST(SuperwordSplitter, CutsAsPcre2DoesOnRandomTexts) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    std::mt19937 random(20261218);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = random_text(random, 1 + round % 40);
        const std::vector<std::size_t> expected = all_ends(text, piece_batch, false);
        ASSERT_EQ(pieces_of(text, all_ends(text, piece_batch, true)), pieces_of(text, expected)) << text;
        ASSERT_EQ(all_ends(text, 1 + round % 3, true), expected) << text;

        // Cut short: only pieces no byte appended could change, whole ones,
        // never past the cut (a cut inside a character is moved to its end).
        for (std::size_t cut = 0; cut <= text.size(); cut += 1 + round % 5) {
            while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
            std::vector<std::size_t> ends;
            const std::size_t rest = split_default_superwords(std::string_view(text).substr(0, cut), 0, ends,
                                                              piece_batch, true);
            ASSERT_LE(rest, cut);
            ASSERT_LE(ends.size(), expected.size());
            ASSERT_EQ(ends, std::vector<std::size_t>(expected.begin(), expected.begin() + ends.size()))
                << text << " cut at " << cut;
        }
    }
}

TEST(SuperwordSplitter, ReadsAsciiAsPcre2Does) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    for (char32_t c = 0; c < 128; ++c) EXPECT_EQ(ascii_pattern_classes[c], pattern_classes_of(c)) << "U+" << +c;
}

TEST(SuperwordSplitter, TakesOverFromPcre2OnlyForTheDefaultRule) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    // Text that PCRE2 and tiktoken's tables read differently (U+180E), with
    // invalid bytes that cut it into runs.
    const std::string text = "a  b\xE1\xA0\x8E" "c 12345 ..\n/ x\xFF" "9  \n";
    const SplitRule rule = SuperwordStage{default_superword_pattern, 0}.split_rule();
    std::vector<std::string> by_splitter;
    auto add = [&](std::string_view piece) { by_splitter.emplace_back(piece); };
    TextSplitter(rule).for_each_piece(text, add);
    // The same rule spelled otherwise is left to PCRE2.
    SplitRule spelled_otherwise = rule;
    spelled_otherwise.pattern = "(?:" + rule.pattern + ")";
    std::vector<std::string> by_pcre2;
    auto add_pcre2 = [&](std::string_view piece) { by_pcre2.emplace_back(piece); };
    TextSplitter(spelled_otherwise).for_each_piece(text, add_pcre2);
    EXPECT_EQ(by_splitter, by_pcre2);
}

}  // namespace
}  // namespace Tokfen
