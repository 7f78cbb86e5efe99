#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cpp/support/available_rules.hpp"
#include "tests/cpp/support/listed_words.hpp"
#include "tokenizer/splitting/named_splitters.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

// How each rule counts a large file in two halves: where it may cut, and how
// it counts the words of the two sides of a cut.
struct HalvesRule {
    const char* name;
    WordRule rule;
    std::function<bool(std::string_view, std::size_t)> is_cut;
    std::function<void(std::string_view, WordCounts&)> count_whole;
    std::function<void(std::string_view, std::size_t, WordCounts&)> count_halves;
};

void count_unicode(std::string_view text, WordCounts& counts) {
    UnicodeWordSplitter splitter(counts);
    splitter.feed(text);
    splitter.finish();
}

void count_named(WordRule rule, std::string_view text, WordCounts& counts) {
    const TextSplitter splitter(SplitRule{rule, {}});
    StreamedWordCounter counter(splitter, counts);
    counter.feed(text);
    counter.finish();
}

HalvesRule named_rule(const char* name, WordRule rule) {
    return {name, rule, is_named_pattern_safe_cut,
            [rule](std::string_view text, WordCounts& counts) { count_named(rule, text, counts); },
            [rule](std::string_view text, std::size_t at, WordCounts& counts) {
                WordCounts second;
                count_named(rule, text.substr(0, at), counts);
                count_named(rule, text.substr(at), second);
                counts.append(second);
            }};
}

const std::vector<HalvesRule>& halves_rules() {
    static const std::vector<HalvesRule> rules = {
        // The byte rule cuts at a space, which neither side keeps: the second
        // side starts as if after it.
        {"delimiters", WordRule::delimiters, is_safe_cut,
         [](std::string_view text, WordCounts& counts) { count_text(text, counts); },
         [](std::string_view text, std::size_t at, WordCounts& counts) {
             WordSplitter first(counts);
             first.feed(text.substr(0, at));
             first.finish_before_space();
             WordCounts second;
             WordSplitter rest(second);
             rest.start_after_space();
             rest.feed(text.substr(at + 1));
             rest.finish();
             counts.append(second);
         }},
        {"unicode", WordRule::unicode, is_unicode_safe_cut, count_unicode,
         [](std::string_view text, std::size_t at, WordCounts& counts) {
             WordCounts second;
             count_unicode(text.substr(0, at), counts);
             count_unicode(text.substr(at), second);
             counts.append(second);
         }},
        named_rule("gpt2", WordRule::gpt2),
        named_rule("cl100k", WordRule::cl100k),
        named_rule("o200k", WordRule::o200k),
    };
    return rules;
}

// Every whitespace character of the named rules' \s and of the Unicode
// rule (U+0085 to U+3000), characters just outside those sets, line breaks
// and what may stand on either side of them: letters (U+017F folds into a
// contraction's "s"), numbers, punctuation, "/", apostrophes, and bytes that
// are no valid UTF-8.
using namespace std::string_view_literals;
const std::string_view palette[] = {
    "a", "Z", "s", "7", "'", "!", "/", ".", " ", " ", "\t", "\x0b", "\x0c", "\x1c", "\0"sv,
    "\n", "\n", "\n", "\n", "\r", "\r\n",
    "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x85", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
    "\xe1\xa0\x8e", "\xe2\x80\x8b", "\xef\xbb\xbf",  // U+180E, U+200B, U+FEFF: not whitespace
    "\xc3\xa9", "\xc5\xbf", "\xcc\x81", "\xd9\xa3", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xf0\x90\x8d\x88",
    "\xff", "\x80", "\xe4\xb8", "\xf0\x9f\x98",
};

// A file is cut where its rule's test says so, judged on a window read from
// the middle of the file, which may start anywhere, inside a character too.
// At every place the test allows, seen from the start of the text or from
// any byte at least three before it (as the window search looks), the two
// sides counted on their own and joined give the words of the whole.
TEST(CorpusCuts, EveryAllowedCutCountsAsTheWhole) {
    std::mt19937 random(20261218);
    std::vector<std::string> texts;
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        for (std::size_t k = 2 + random() % 18; k > 0; --k) text += palette[random() % std::size(palette)];
        texts.push_back(std::move(text));
    }
    for (const HalvesRule& rule : halves_rules()) {
        if (!rule_available(rule.rule)) continue;
        std::size_t cuts = 0;
        for (const std::string& text : texts) {
            const std::string_view whole_text(text);
            WordCounts whole;
            rule.count_whole(whole_text, whole);
            for (std::size_t at = 0; at <= text.size(); ++at) {
                bool allowed = rule.is_cut(whole_text, at);
                std::size_t seen_from = 0;
                for (std::size_t from = 1; !allowed && from + 3 <= at; ++from) {
                    allowed = rule.is_cut(whole_text.substr(from), at - from);
                    seen_from = from;
                }
                if (!allowed) continue;
                ++cuts;
                WordCounts halves;
                rule.count_halves(whole_text, at, halves);
                EXPECT_EQ(listed(halves), listed(whole))
                    << rule.name << " cut at " << at << " seen from " << seen_from << " of \"" << text << "\"";
            }
        }
        EXPECT_GT(cuts, 300u) << rule.name;  // the texts do meet the rule
    }
}

}  // namespace
}  // namespace Tokfen
