/*
 * Checks that a model's split rule cuts text the same way however the text arrives: whole, in
 * blocks, through a stream, or after the model is saved and loaded. Most tests loop over one table
 * of rules, skipping those the build cannot run, and compare against the pieces or ids of a plain
 * whole-text call. Training and expected values both go through a TextSplitter built from the same
 * rule as the encoder, so a difference points at the path under test. The later tests compare the
 * named splitters with the regex engine's patterns and cover cancellation and refused patterns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "tests/cpp/support/available_rules.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/import/split_pattern_translation.hpp"
#include "tokenizer/splitting/named_patterns.hpp"
#include "tokenizer/splitting/piece_ends.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/streaming/stream_encoding.hpp"

namespace Tokfen {
namespace {

// A rule added here is picked up by the looping tests, so it must keep their terms: the pieces
// joined give back the text, even where the pattern matches nothing, and an invalid byte stands
// alone.
const SplitRule splitting_rules[] = {
    {WordRule::unicode, {}},
    {WordRule::gpt2, {}},
    {WordRule::cl100k, {}},
    {WordRule::o200k, {}},
    {WordRule::pattern, std::string(cl100k_pattern)},
    {WordRule::pattern, std::string(llama3_pattern)},
    {WordRule::pattern, std::string(llama3_tokenizer_json_pattern)},
    {WordRule::pattern, R"(\p{L}+|\d)"},  // leaves spaces and punctuation uncovered
    {WordRule::pattern, R"((?<=[a-z]{2})\d+|\p{L}+|\d|\s+)"},  // looks behind
};

// Two- and three-byte characters, double spaces, a contraction and a five-digit run give cuts
// inside characters and inside undecided matches. The two spaces at the end meet "ab12" when the
// sample is repeated, so that run is then no longer at the end of the text.
const std::string sample_text =
    "ab12 Hello world's  fine,\n\n  isn't it? 12345 caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e  \t end.  ";

// Copies each piece, so the result does not depend on how long the views handed to the callback
// stay valid.
std::vector<std::string> pieces_of(const TextSplitter& splitter, std::string_view text) {
    std::vector<std::string> pieces;
    auto add = [&](std::string_view piece) { pieces.emplace_back(piece); };
    splitter.for_each_piece(text, add);
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// The words are counted with the rule the encoder is given; counting with another would train on
// words that encoding does not produce.
BytePairEncoder trained_with(const SplitRule& rule, std::string_view text, std::int32_t cycles) {
    BytePairEncoder encoder;
    encoder.use_split_rule(rule);
    WordCounts counts;
    TextSplitter(rule).count(text, counts);
    encoder.train(counts, cycles, false);
    return encoder;
}

// The literals are split after the escapes because a hex escape takes all the hex digits that
// follow: "\xffcd" would be read as one oversized escape.
TEST(TextSplitter, InvalidBytesCutTheTextAndArePiecesOfTheirOwn) {
    // \xff is never UTF-8; \xe6\x97 is a character cut short; \xc0\xaf is an overlong '/'.
    const std::string text = "ab \xff" "cd\xe6\x97 e\xc0\xaf" "f  ";
    for (const SplitRule& rule : splitting_rules) {
        if (!rule_available(rule.rule)) continue;
        const std::vector<std::string> pieces = pieces_of(TextSplitter(rule), text);
        EXPECT_EQ(joined(pieces), text) << describe(rule);
        // The bytes are looked for one at a time, so the cut-short \xe6\x97 has to come out as two
        // pieces, not as one broken character.
        for (const char* invalid : {"\xff", "\xe6", "\x97", "\xc0", "\xaf"}) {
            EXPECT_NE(std::find(pieces.begin(), pieces.end(), std::string(invalid)), pieces.end())
                << describe(rule) << " does not give the invalid byte alone";
        }
    }
}

TEST(TextSplitter, GivesTheSamePiecesWhenTheTextComesInBlocks) {
    const std::string text = sample_text + "\xff" + sample_text;
    for (const SplitRule& rule : splitting_rules) {
        if (!rule_available(rule.rule)) continue;
        const TextSplitter splitter(rule);
        const std::vector<std::string> whole = pieces_of(splitter, text);
        // Both ends are included: a cut at 0 makes the first block empty, a cut at the full size
        // the second.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // As a streamed reader does: the rest kept with the context
            // before it, then the next block appended.
            std::vector<std::string> streamed;
            auto add = [&](std::string_view piece) { streamed.emplace_back(piece); };
            std::string held = text.substr(0, cut);
            const std::size_t rest = splitter.for_each_final_piece(held, 0, add);
            // The look-behind rule needs this context. With "ab1" held, "ab" is final and "1" is
            // not; if "ab" were dropped, the "12" completed by the next block would fail the
            // look-behind and come out as "1" and "2".
            const std::size_t from = keep_rest(held, rest, splitter.context_bytes());
            held += text.substr(cut);
            // Starting at 0 would hand out the context's pieces a second time.
            splitter.for_each_piece_from(held, from, add);
            ASSERT_EQ(streamed, whole) << describe(rule) << ", cut at " << cut;
        }
    }
}

TEST(SplitModels, EncodeEachWordOnItsOwnInEveryCall) {
    const std::string corpus = sample_text + sample_text + "world world worldly hello's";
    for (const SplitRule& rule : splitting_rules) {
        if (!rule_available(rule.rule)) continue;
        const BytePairEncoder encoder = trained_with(rule, corpus, 60);
        ASSERT_EQ(encoder.split_rule(), rule);
        std::vector<TokenId> word_by_word;
        // The expected ids come from encoding the pieces separately, so a merge across a word
        // boundary in any of the calls below shows up as a difference.
        for (const std::string& word : pieces_of(TextSplitter(rule), corpus)) {
            const std::vector<TokenId> ids = encoder.encode_piece(word);
            word_by_word.insert(word_by_word.end(), ids.begin(), ids.end());
        }
        EXPECT_EQ(encoder.encode(corpus), word_by_word) << describe(rule);
        EXPECT_EQ(encoder.decode(encoder.encode(corpus)), ByteString(corpus.begin(), corpus.end()));

        // Streamed in small blocks on two threads: the same ids.
        std::size_t read_at = 0;
        // Gives at most 7 bytes a call, which can end inside a character, and 0 once the corpus is
        // used up.
        const ReadBytes read = [&](std::span<char> into) {
            const std::size_t count = std::min<std::size_t>({into.size(), 7, corpus.size() - read_at});
            std::copy_n(corpus.data() + read_at, count, into.data());
            read_at += count;
            return count;
        };
        std::vector<TokenId> streamed;
        // Ids are appended as they are delivered, so the comparison also checks that two threads
        // keep the text's order.
        encode_stream(encoder, read, [&](std::span<const TokenId> ids) { streamed.insert(streamed.end(), ids.begin(), ids.end()); },
                      2, Cancellation::none(), 5);
        EXPECT_EQ(streamed, word_by_word) << describe(rule);

        // Saved and read back: the rule comes too.
        const BytePairEncoder loaded = BytePairEncoder::from_model_bytes(encoder.model_bytes(), "saved");
        EXPECT_EQ(loaded.split_rule(), rule);
        EXPECT_EQ(loaded.encode(corpus), word_by_word);
    }
}

TEST(SplitModels, AStopIsHonouredInsideOneLongMatch) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    // One match of some 2^23 steps at the text's start, far below its budget.
    const BytePairEncoder encoder = trained_with({WordRule::pattern, R"((a+)+b|.)"}, "ab ab", 1);
    // With no "b" to find, the engine tries the ways to share out the a's among the repeats: 2^21
    // for all 22 alone. A shorter run could finish before the second look.
    const std::string text = std::string(22, 'a') + "c";
    int polls = 0;
    // The first look at the stop is before the match, the second inside it.
    Cancellation cancel([&] { return ++polls == 2; }, std::chrono::steady_clock::duration::zero());
    EXPECT_THROW(encoder.encode(text, cancel), Cancelled);
    EXPECT_EQ(polls, 2);
}

// Keeps the order of entries(), so comparing two lists compares that order as well as the counts.
std::vector<std::pair<std::string, std::int64_t>> listed(const WordCounts& counts) {
    std::vector<std::pair<std::string, std::int64_t>> list;
    for (const WordCount& entry : counts.entries()) list.emplace_back(entry.word, entry.count);
    return list;
}

// The long runs exceed the largest block, so a word has to be carried over several feeds. Where
// digits go in threes, the 2000 ones must still give 666 triples and a final "11", wherever the
// blocks fall.
TEST(SplitModels, WordsLongerThanManyBlocksAreCountedWhole) {
    const std::string text = "ab " + std::string(5000, 'x') + " cd\n\n" + std::string(3000, ' ') + "e" +
                             std::string(2000, '1') + " " + std::string(4000, '!') + " end";
    for (const SplitRule& rule : splitting_rules) {
        if (!rule_available(rule.rule)) continue;
        const TextSplitter splitter(rule);
        WordCounts whole;
        splitter.count(text, whole);
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
            WordCounts streamed;
            StreamedWordCounter counter(splitter, streamed);
            for (std::size_t at = 0; at < text.size(); at += block) counter.feed(std::string_view(text).substr(at, block));
            // The closing letters could still grow with another feed; this call settles them.
            counter.finish();
            EXPECT_EQ(listed(streamed), listed(whole)) << describe(rule) << ", blocks of " << block;
        }
    }
}

// tiktoken's own spelling of a named pattern, given as a pattern, is cut by
// the named splitter: as tiktoken cuts it where PCRE2's tables differ
// (U+180E is \s to PCRE2, not to tiktoken; U+1F8xx arrows came after
// PCRE2's Unicode), and the model still remembers the pattern it was given.
TEST(SplitModels, ANamedPatternsOwnSpellingIsCutByItsSplitter) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    // In "b  U+180E c" without the inner blank, cl100k gives " " and then " U+180E", since that
    // character is no whitespace to it; PCRE2 would count three whitespace characters and cut "  "
    // first.
    const std::string text = "a\xE1\xA0\x8E" "b  \xE1\xA0\x8E" "c x  \n  y z's 12345 !!/\r\n ";
    const std::pair<WordRule, std::string_view> named[] = {
        {WordRule::gpt2, gpt2_pattern}, {WordRule::cl100k, cl100k_pattern}, {WordRule::o200k, o200k_pattern}};
    for (const auto& [rule, pattern] : named) {
        const auto pieces = [&](const SplitRule& split_rule) {
            std::vector<std::string> found;
            auto add = [&](std::string_view piece) { found.emplace_back(piece); };
            TextSplitter(split_rule).for_each_piece(text, add);
            return found;
        };
        const SplitRule as_pattern{WordRule::pattern, std::string(pattern)};
        EXPECT_EQ(pieces(as_pattern), pieces(SplitRule{rule, {}})) << pattern;
        EXPECT_EQ(TextSplitter(as_pattern).rule(), as_pattern);
    }
}

// Llama 3's pattern is recognised as given and as a tokenizer.json's Split
// hands it on (the rewriting must keep giving that spelling, or the file
// would fall back to PCRE2 unnoticed), and its splitter cuts what PCRE2
// cuts with either spelling, whitespace at the end of the text included.
TEST(SplitModels, Llama3sPatternIsCutByItsSplitterAsPcre2CutsIt) {
    // Stands before the skip because the rewriting can be checked without PCRE2.
    EXPECT_EQ(pcre2_split_regex(std::string(llama3_pattern), "tokenizer.json"), llama3_tokenizer_json_pattern);
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    const std::vector<std::string> texts = {
        sample_text, "x  \n  ", "x\n\xC2\xA0", "\r\n\r\n \t", "I'LL it'\xC5\xBF we'Re x'K", "12345 !!/\r\n ",
        "\xE4\xB8\xAD\xE6\x96\x87  \n\xE3\x80\x80", "\t\tx\t\t\xE2\x80\x94 ", "   "};
    for (const std::string_view spelling : {llama3_pattern, llama3_tokenizer_json_pattern}) {
        const RegexPattern pcre2{std::string(spelling)};
        const TextSplitter splitter(SplitRule{WordRule::pattern, std::string(spelling)});
        for (const std::string& text : texts) {
            std::vector<std::size_t> ends;
            // The ends are offsets into the whole text and are appended batch by batch, so each
            // call resumes where the last one stopped.
            for (std::size_t at = 0; at < text.size();) at = pcre2.split(text, at, ends, piece_batch, false);
            std::vector<std::string> expected;
            std::size_t start = 0;
            // A piece starts where the one before it ended: for "x  \n  " the ends 1, 4 and 6 give
            // "x", "  \n" and "  ".
            for (const std::size_t end : ends) {
                expected.push_back(text.substr(start, end - start));
                start = end;
            }
            EXPECT_EQ(pieces_of(splitter, text), expected) << spelling << " on \"" << text << "\"";
        }
    }
}

TEST(SplitModels, RefuseAPatternTheEngineRefuses) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    BytePairEncoder encoder;
    try {
        encoder.use_split_rule({WordRule::pattern, "(unclosed"});
        FAIL() << "the pattern was taken";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::invalid_pattern);
        EXPECT_EQ(error.message().rfind("invalid pattern: ", 0), 0u) << error.message();
    }
    // A refused pattern must leave the encoder with the rule it had, here the default one.
    EXPECT_EQ(encoder.split_rule(), SplitRule{});
}

}  // namespace
}  // namespace Tokfen
