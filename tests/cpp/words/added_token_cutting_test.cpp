// Special tokens cut texts into stretches: leftmost-longest, the same whether
// the text arrives whole or in blocks of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cpp/support/error_kind.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/words/added_token_cutting.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

std::vector<ByteString> byte_strings(const std::vector<std::string>& tokens) {
    std::vector<ByteString> bytes;
    for (const std::string& token : tokens) bytes.emplace_back(token.begin(), token.end());
    return bytes;
}

std::vector<std::string> stretches_of(std::string_view text, const std::vector<std::string>& tokens) {
    const std::vector<ByteString> bytes = byte_strings(tokens);
    const SpecialTokenSet set(bytes);
    std::vector<std::string> stretches;
    for_each_stretch(text, set, [&](std::string_view stretch) { stretches.emplace_back(stretch); });
    return stretches;
}

// The stretches the stream gives when `text` arrives in blocks of the sizes
// `next_size` picks.
template <typename NextSize>
std::vector<std::string> streamed_stretches(std::string_view text, const SpecialTokenSet& set, NextSize next_size) {
    SpecialTokenStream stream(set);
    std::vector<std::string> stretches(1);
    const auto part = [&](std::string_view bytes) {
        EXPECT_FALSE(bytes.empty());
        stretches.back() += bytes;
    };
    const auto cut = [&] { stretches.emplace_back(); };
    for (std::size_t fed = 0; fed < text.size();) {
        const std::size_t size = std::min(next_size(), text.size() - fed);
        stream.feed(text.substr(fed, size), part, cut);
        fed += size;
    }
    stream.finish(part, cut);
    return stretches;
}

TEST(SpecialTokenCutting, StretchesLieBetweenLeftmostLongestOccurrences) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
        std::vector<std::string> stretches;
    };
    const std::vector<Case> cases = {
        {"", {"<|e|>"}, {""}},
        {"no token here", {"<|e|>"}, {"no token here"}},
        {"<|e|>", {"<|e|>"}, {"", ""}},
        {"a<|e|>b<|e|><|e|>c", {"<|e|>"}, {"a", "b", "", "c"}},
        {"a<|e|", {"<|e|>"}, {"a<|e|"}},
        {"x<|e|>y", {}, {"x<|e|>y"}},
        // The longest of the tokens starting at one place wins.
        {"a<s>b<s>x", {"<s>", "<s>x"}, {"a", "b", ""}},
        // The leftmost wins over a longer one starting later.
        {"abcdef", {"abc", "bcdef"}, {"", "def"}},
        {"xbcdef", {"abc", "bcdef"}, {"x", ""}},
        // The scan goes on past an occurrence: "aa" in "aaa" once.
        {"aaa", {"aa"}, {"", "a"}},
        {"aaaa", {"aa"}, {"", "", ""}},
        // Tokens of different first bytes, and a one-byte token.
        {"1|2#3", {"|", "#"}, {"1", "2", "3"}},
        {std::string("a\0b", 3), {std::string("\0", 1)}, {"a", "b"}},
        {"\xff\xfe<\xff", {"\xff"}, {"", "\xfe<", ""}},
        // A token given twice is one token.
        {"a<e>b", {"<e>", "<e>"}, {"a", "b"}},
        // Tokens inside one another: the one starting first, then the
        // longest there, whichever was given first.
        {"x<a>!y<a>", {"<a>!", "<a>"}, {"x", "y", ""}},
        {"<a><a>!", {"<a>", "<a>!"}, {"", "", ""}},
        {"abcd", {"bc", "abcde", "b"}, {"a", "d"}},
        {"abce", {"abcd", "bc", "ce"}, {"a", "e"}},
        // Tokens that share a long prefix, none of them in the text.
        {"aaaaaaab", {"aac", "aaac", "aaaac"}, {"aaaaaaab"}},
        {"aaaaaaac", {"aac", "aaac", "aaaac"}, {"aaa", ""}},
        // One token ending another.
        {"xyz yz", {"xyz", "yz"}, {"", " ", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stretches_of(c.text, c.tokens), c.stretches) << c.text;
        const std::vector<ByteString> bytes = byte_strings(c.tokens);
        const SpecialTokenSet set(bytes);
        for (std::size_t block = 1; block <= c.text.size() + 1; ++block) {
            EXPECT_EQ(streamed_stretches(c.text, set, [&] { return block; }), c.stretches) << c.text << " " << block;
        }
    }
}

TEST(SpecialTokenCutting, FindLooksOnlyForStartsBeforeTheLimit) {
    const std::vector<ByteString> bytes = byte_strings({"<e>", "<e>long"});
    const SpecialTokenSet set(bytes);
    const std::string text = "ab<e>long";
    const auto found = set.find(text, 0, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, 2u);
    EXPECT_EQ(found->length, 7u);  // it may run past the limit
    EXPECT_FALSE(set.find(text, 0, 2));
    EXPECT_FALSE(set.find(text, 3, text.size()));
    EXPECT_EQ(set.longest(), 7u);
    EXPECT_TRUE(SpecialTokenSet().empty());
}

// The leftmost-longest occurrences as the literal search finds them: from
// each place on, every token tried there, the longest found kept.
std::vector<TokenOccurrence> literal_occurrences(std::string_view text, const std::vector<std::string>& tokens) {
    std::vector<TokenOccurrence> found;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t longest = 0;
        for (const std::string& token : tokens) {
            if (text.substr(at, token.size()) == token) longest = std::max(longest, token.size());
        }
        if (longest == 0) {
            ++at;
            continue;
        }
        found.push_back({at, longest});
        at += longest;
    }
    return found;
}

std::vector<TokenOccurrence> occurrences_of(std::string_view text, const SpecialTokenSet& set) {
    std::vector<TokenOccurrence> found;
    set.for_each_occurrence(text, 0, text.size(), [&](TokenOccurrence occurrence) { found.push_back(occurrence); });
    return found;
}

// Sets made to share prefixes and suffixes and to lie inside one another,
// over texts of few letters, against the literal search.
TEST(SpecialTokenCutting, OccurrencesAreTheLiteralSearchsOnSetsThatOverlapEveryWay) {
    std::mt19937 random(5);
    const auto word = [&](std::size_t longest) {
        std::string made(std::uniform_int_distribution<std::size_t>(1, longest)(random), ' ');
        for (char& c : made) c = "abc"[std::uniform_int_distribution<int>(0, 2)(random)];
        return made;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> tokens(std::uniform_int_distribution<std::size_t>(1, 12)(random));
        for (std::string& token : tokens) token = word(6);
        const std::vector<ByteString> bytes = byte_strings(tokens);
        const SpecialTokenSet set(bytes);
        const std::string text = word(80);
        EXPECT_EQ(occurrences_of(text, set), literal_occurrences(text, tokens)) << text;
    }
}

// A text longer than one stretch of the search, with occurrences across
// the stretches' ends, and tokens sharing a prefix as long as the stretch.
TEST(SpecialTokenCutting, OccurrencesAcrossTheStretchesOfALongTextAreFound) {
    const std::size_t stretch = std::size_t{1} << 16;
    std::string text(3 * stretch + 100, 'x');
    const std::vector<std::string> tokens = {"<e>", "<e>long", std::string(2000, 'x') + "!"};
    for (const std::size_t at : {stretch - 3, 2 * stretch - 1, 3 * stretch - 2}) text.replace(at, 7, "<e>long");
    text.replace(2 * stretch + 10, 3, "<e>");
    text.replace(3 * stretch - 1000, 1, "!");  // ends the long token that starts 2000 bytes before
    const std::vector<ByteString> bytes = byte_strings(tokens);
    const SpecialTokenSet set(bytes);
    const std::vector<TokenOccurrence> expected = literal_occurrences(text, tokens);
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(occurrences_of(text, set), expected);
    EXPECT_EQ(set.find(text, stretch, text.size())->start, 2 * stretch - 1);
}

// Many tokens that share a long prefix and never occur: every place of the
// text starts each of them up to its last byte, and none is found.
TEST(SpecialTokenCutting, ManyTokensSharingALongPrefixAreSearchedForInOnePass) {
    std::vector<std::string> tokens;
    for (std::size_t k = 1; k <= 2000; ++k) tokens.push_back(std::string(k, 'a') + "c");
    const std::vector<ByteString> bytes = byte_strings(tokens);
    const SpecialTokenSet set(bytes);
    std::string text(40000, 'a');
    EXPECT_TRUE(occurrences_of(text, set).empty());
    text += 'c';  // now the longest token ends the text, 2,001 bytes long
    const std::vector<TokenOccurrence> found = occurrences_of(text, set);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, 40000u - 2000u);
    EXPECT_EQ(found[0].length, 2001u);
}

TEST(SpecialTokenCutting, AnEmptyTokenIsRefused) {
    const std::vector<ByteString> bytes = byte_strings({"<e>", ""});
    EXPECT_EQ(error_kind_of([&] { SpecialTokenSet{bytes}; }), ErrorKind::invalid_argument);
}

// Memory stays bounded over a long stream: only bytes where a token may
// still begin are held back between blocks.
TEST(SpecialTokenCutting, TheStreamHoldsBackLessThanTheLongestToken) {
    const std::vector<ByteString> bytes = byte_strings({"<|endoftext|>", "<|x|>"});
    const SpecialTokenSet set(bytes);
    SpecialTokenStream stream(set);
    std::size_t handed = 0;
    std::size_t fed = 0;
    const std::string block = "some text <|endof and more <| then <|x";
    for (int k = 0; k < 100; ++k) {
        stream.feed(block, [&](std::string_view part) { handed += part.size(); }, [] { FAIL() << "no token"; });
        fed += block.size();
        EXPECT_LT(fed - handed, set.longest());
    }
    stream.finish([&](std::string_view part) { handed += part.size(); }, [] { FAIL() << "no token"; });
    EXPECT_EQ(handed, fed);
}

// Texts dense in tokens, their prefixes and overlaps, fed in random blocks:
// every token split across blocks is still found.
TEST(SpecialTokenCutting, StreamedBlocksOfAnySizeGiveTheWholeTextsStretches) {
    std::mt19937 random(11);
    const std::vector<std::vector<std::string>> sets = {
        {"<|endoftext|>"},
        {"<|endoftext|>", "<|end|>", "<|endofprompt|>"},
        {"ab", "aba", "bab", "b"},
        {"xyzzy", "zz", "q"},
    };
    const std::vector<std::string> noise = {"a", "b", "<", "|", "end", "<|", "<|end", "x", "y", "z", " ", "\n"};
    for (const std::vector<std::string>& tokens : sets) {
        const std::vector<ByteString> bytes = byte_strings(tokens);
        const SpecialTokenSet set(bytes);
        for (int round = 0; round < 200; ++round) {
            std::string text;
            const int pieces = std::uniform_int_distribution<int>(0, 40)(random);
            for (int k = 0; k < pieces; ++k) {
                const bool token = std::uniform_int_distribution<int>(0, 3)(random) == 0;
                const auto& from = token ? tokens : noise;
                text += from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
            }
            std::uniform_int_distribution<std::size_t> block_size(1, 2 * set.longest() + 2);
            EXPECT_EQ(streamed_stretches(text, set, [&] { return block_size(random); }), stretches_of(text, tokens))
                << text;
        }
    }
}

std::vector<std::pair<std::string, std::int64_t>> listed(const WordCounts& counts) {
    std::vector<std::pair<std::string, std::int64_t>> list;
    for (const WordCount& entry : counts.entries()) list.emplace_back(entry.word, entry.count);
    return list;
}

// A file's words with special tokens cut out: each stretch counted as a
// text of its own, whatever the blocks, a word never running across a token.
TEST(SpecialTokenCutting, ACountingSplitterCountsEachStretchAsATextOfItsOwn) {
    const std::vector<ByteString> bytes = byte_strings({"<|endoftext|>", "<|sep|>"});
    const SpecialTokenSet set(bytes);
    const std::string text = "one word<|endoftext|>word two\xc3<|sep|>\xa9 x<|endoftext|><|sep|>tail <|endof";
    WordCounts expected;
    for_each_stretch(text, set, [&](std::string_view stretch) { count_text(stretch, expected); });
    for (std::size_t block = 1; block <= text.size(); ++block) {
        WordCounts counts;
        WordSplitter splitter(counts);
        SpecialTokenCuttingCounter cutting(set, splitter);
        for (std::size_t at = 0; at < text.size(); at += block) cutting.feed(std::string_view(text).substr(at, block));
        cutting.finish();
        EXPECT_EQ(listed(counts), listed(expected)) << block;
    }
    // No word holds a token's text, nor "word" joined to a token's end.
    for (const auto& [word, count] : listed(expected)) {
        EXPECT_EQ(word.find("endoftext"), std::string::npos) << word;
        EXPECT_EQ(word.find("sep"), std::string::npos) << word;
        EXPECT_NE(word, ">word");
    }
}

}  // namespace
}  // namespace Tokfen
