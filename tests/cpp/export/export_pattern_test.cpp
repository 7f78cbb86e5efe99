/*
 * Pins the split patterns handed to the two export formats, both as exact text and by where they
 * cut. The table tests run an export through `refusal`, which turns a thrown Error into its
 * message and gives "" for an accepted pattern. Other tests compile the resulting pattern with
 * RegexPattern, cut text with it, and compare the cuts with the model's own pattern, the encoder's
 * ids or the Unicode splitter. Random texts come from `random_text` under fixed seeds, so a
 * failure repeats on the next run. Tests that need optional regex or Unicode support skip
 * themselves when the build lacks it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/export/export_pattern.hpp"
#include "tokenizer/splitting/named_patterns.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

// The message `make` refuses with, or "" when it gives a pattern.
template <typename Make>
std::string refusal(Make&& make) {
    try {
        make();
    } catch (const Error& error) {
        // A wrong kind is recorded without stopping, so the caller still compares the message. An
        // exception that is not an Error passes through and fails the test.
        EXPECT_EQ(error.kind(), ErrorKind::not_exportable);
        return error.message();
    }
    return {};
}

// Collects end offsets first and slices afterwards: ends {2, 5} over "abcde" give "ab" and "cde".
// The loop resumes from the offset `split` returns, so it finishes only if each call moves
// forward. Empty text gives no pieces.
std::vector<std::string> pieces_of(const RegexPattern& pattern, const std::string& text) {
    std::vector<std::size_t> ends;
    std::size_t from = 0;
    while (from < text.size()) from = pattern.split(text, from, ends, 4096, false);
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        pieces.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return pieces;
}

// Valid UTF-8 from a pool that meets every class the patterns tell apart.
std::string random_text(std::mt19937& random, std::size_t characters) {
    // Each entry is whole characters, so any concatenation stays valid UTF-8. `characters` counts
    // draws, not characters: "\r\n" or "e\xcc\x81" is one draw but two code points. The single
    // space is listed twice to come up more often.
    static const std::vector<std::string> pool{
        "a", "b", "e", "t", "h", "Z", "0", "7", " ", " ", "  ", "\n", "\r\n", "\t", "\x0b", "\x0c", ".", ",", "'",
        "'s", "-", "_", "(", "\xc2\x85", "\xc2\xa0", "\xc3\xa9", "e\xcc\x81", "\xd9\xa3", "\xe6\x97\xa5",
        "\xe2\x80\x83", "\xe3\x80\x80", "\xf0\x9f\x98\x80", "\xce\xb1", "\xe2\x82\xac", "\x01"};
    std::string text;
    for (std::size_t k = 0; k < characters; ++k) text += pool[random() % pool.size()];
    return text;
}

TEST(ExportPattern, OnigurumaReadsTheNamedPatternsAsTiktokenDoes) {
    // cl100k's \p{N}{1,3}+ ends its alternative: greedy is possessive there.
    const std::string cl100k = oniguruma_pattern(cl100k_pattern);
    EXPECT_NE(cl100k.find(R"(|\p{N}{1,3}| ?)"), std::string::npos) << cl100k;
    // Exactly one character shorter: the '+' after {1,3} is dropped and nothing else changes.
    EXPECT_EQ(cl100k.size(), cl100k_pattern.size() - 1);
    // \s++$ stays; nothing else there needs rewriting.
    EXPECT_EQ(oniguruma_pattern(gpt2_pattern), gpt2_pattern);
    EXPECT_EQ(oniguruma_pattern(o200k_pattern), o200k_pattern);
}

TEST(ExportPattern, OnigurumaRewritesOnlyWhatItProvesTheSame) {
    // Oniguruma's default syntax reads {n,m}+ as a repeated repetition, not a possessive one, so
    // the '+' has to go. That keeps the meaning only where nothing follows in the alternative that
    // could force backtracking. The fourth row holds lookalikes that must stay: a lazy {1,3}?, a
    // brace inside a class, and \{1,2}+, where the escaped brace makes the '+' repeat a literal
    // '}'.
    const std::vector<std::pair<std::string, std::string>> rewritten{
        {R"(a{2}+|b{1,}+)", R"(a{2}|b{1,})"},
        {R"(x(?:a|b{1,3}+)|c)", R"(x(?:a|b{1,3})|c)"},
        {R"((?:x(?:b{1,3}+))$)", ""},  // refused for its '$', below
        {R"(a{1,3}?b|[{]+|\{1,2}+)", R"(a{1,3}?b|[{]+|\{1,2}+)"},
        {R"(\s++$|\s+)", R"(\s++$|\s+)"},
    };
    for (const auto& [pattern, expected] : rewritten) {
        if (expected.empty()) continue;
        EXPECT_EQ(oniguruma_pattern(pattern), expected) << pattern;
    }
    // What follows a possessive repetition may sit outside its group: in (?:a{1,3}+)b it is the b,
    // and in (?:a{1,3}+)+ it is the group's next round.
    const std::vector<std::pair<std::string, std::string>> refused{
        {R"(\p{N}{1,3}+x)", "the possessive repetition \\p{N}{1,3}+ with more of its alternative after it"},
        {R"((?:a{1,3}+)+)", "the possessive repetition a{1,3}+ with more"},
        {R"((?:a{1,3}+)b)", "the possessive repetition a{1,3}+ with more"},
        {R"(a$)", "'$' at offset 1, which the engines place differently around newlines"},
        {R"(^a)", "'^' at offset 0, the start of any line to Oniguruma"},
        {R"(\h+)", "\\h at offset 0, a hex digit to Oniguruma"},
        {R"([a[b]])", "a '[' inside a class at offset 2, a nested class to Oniguruma"},
        {R"((?s).)", "the flag 's'"},
        {R"((?m)a)", "the flag 'm'"},
    };
    for (const auto& [pattern, why] : refused) {
        // The init capture gives the lambda an ordinary reference, since C++17 does not allow a
        // structured binding to be captured by name.
        const std::string message = refusal([&pattern = pattern] { oniguruma_pattern(pattern); });
        // rfind with position 0 matches only at the start, so this is a prefix test; the reason
        // may then stand anywhere in the message.
        EXPECT_EQ(message.rfind("cannot export to hf: the split pattern " + pattern + " has ", 0), 0u) << message;
        EXPECT_NE(message.find(why), std::string::npos) << message;
    }
}

TEST(ExportPattern, CustomPatternsAreCoveredAndChecked) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    // export_pattern takes an encoder, not a string, so the pattern is wrapped in an untrained
    // model that has no merges.
    const auto model_of = [](const std::string& pattern) {
        BytePairEncoder encoder;
        encoder.use_split_rule({WordRule::pattern, pattern});
        return encoder;
    };
    // A character no match covers is a piece of its own, in every engine.
    EXPECT_EQ(export_pattern(model_of(R"(\p{L}+|\p{N}{1,3}+)"), ExportFormat::tiktoken),
              R"((?:\p{L}+|\p{N}{1,3}+)|[\s\S])");
    // The same model loses its possessive '+' here but keeps it for tiktoken above. The repetition
    // ends its alternative, so the added group and fallback put nothing after it that could force
    // backtracking.
    EXPECT_EQ(export_pattern(model_of(R"(\p{L}+|\p{N}{1,3}+)"), ExportFormat::hf), R"((?:\p{L}+|\p{N}{1,3})|[\s\S])");
    // One alternative that can match nothing is enough for refusal: a(?:b|) always takes an a, yet
    // (?:c)? beside it may take none. Lookaheads consume nothing, so (?=a) counts as empty.
    // Offsets are counted from 0 in the pattern as written, which puts the '$' of a\s*$ at 4.
    const std::vector<std::pair<std::string, std::string>> refused_by_both{
        {R"(a*|b)", "may match an empty string"},
        {R"((?=a)|b)", "may match an empty string"},
        {R"(a(?:b|)|(?:c)?)", "may match an empty string"},
        {R"(\w+)", "\\w at offset 0: the engines count different characters as word characters"},
        {R"(\bx)", "\\b at offset 0"},
        {R"(a\s*$)", "'$' at offset 4"},
        {R"((a)\1)", "a back reference at offset 3"},
        {R"((?x) a )", "the flag 'x'"},
    };
    for (const auto& [pattern, why] : refused_by_both) {
        for (const ExportFormat format : {ExportFormat::tiktoken, ExportFormat::hf}) {
            const std::string message =
                refusal([&, &pattern = pattern] { export_pattern(model_of(pattern), format); });
            EXPECT_NE(message.find(why), std::string::npos) << pattern << ": " << message;
        }
    }
    // Not empty: every alternative takes a character.
    for (const std::string pattern : {R"(a+|(?:b|c)d*|(?=x)y|\s++$)", R"([^a]{1,2}|(?<=a)b)"}) {
        // The '$' passes here although a\s*$ is refused: \s++ has already taken every newline and
        // gives none back, so the engines cannot disagree about a '$' before one.
        EXPECT_EQ(refusal([&] { export_pattern(model_of(pattern), ExportFormat::tiktoken); }), "") << pattern;
    }
}

// What PCRE2 reads one way and tiktoken's engine (Rust's regex under
// fancy-regex) or Oniguruma another, each refused by name and offset.
TEST(ExportPattern, ConstructsThePeersReadOtherwiseAreRefused) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    const auto model_of = [](const std::string& pattern) {
        BytePairEncoder encoder;
        encoder.use_split_rule({WordRule::pattern, pattern});
        return encoder;
    };
    struct Case {
        std::string pattern;
        std::string why;
        bool tiktoken;  // refused for tiktoken
        bool hf;        // refused for hf
    };
    // Each reason needs to be only the beginning of what follows "has" in the message, so later
    // rows are cut short. Offsets may name the class rather than the escape: [^\S\n]+ reports 0,
    // the bracket, while [\H] reports 1, the escape itself.
    const std::vector<Case> cases{
        {R"(a[[:alpha:]]+)", "the POSIX class [:alpha:] at offset 2, which each engine takes from other tables", true,
         true},
        {R"([^[:space:]]+)", "the POSIX class [:space:] at offset 2", true, true},
        {R"(\v+|a)", "\\v at offset 0, a vertical tab to Oniguruma and tiktoken's engine, vertical space to PCRE2",
         true, true},
        {R"(a\V)", "\\V at offset 1", true, true},
        {R"(\h+)", "\\h at offset 0, a hex digit to Oniguruma and tiktoken's engine", true, true},
        {R"([\H])", "\\H at offset 1", true, true},
        {R"([a-z&&[^aeiou]])", "'&&' inside a class at offset 4, an intersection to Oniguruma and tiktoken's engine",
         true, true},
        {R"([a[0-9]])", "a '[' inside a class at offset 2, a nested class to Oniguruma and tiktoken's engine", true,
         true},
        {R"([a-z--b])", "'--' inside a class at offset 4, a set operation to tiktoken's engine", true, false},
        {R"([a~~b])", "'~~' inside a class at offset 2", true, false},
        {R"(\p{Xan}+)", "\\p{Xan} at offset 0, which is no general category", true, true},
        {R"([\p{L&}])", "\\p{L&} at offset 1, which is no general category", true, true},
        {R"(\p{Latin}+)", "\\p{Latin} at offset 0, which is no general category", true, true},
        {R"(\P{Han})", "\\P{Han} at offset 0, which is no general category", true, true},
        {R"([^\S\n]+)", "\\S inside the class at offset 0: PCRE2 leaves U+180E out of it", true, true},
        {R"(\G.)", "\\G at offset 0, which the engines do not read alike", true, true},
        {R"(\cA)", "\\c at offset 0", true, true},
        {R"(\o{101})", "\\o at offset 0", true, true},
        {R"(\0)", "an octal escape at offset 0", true, true},
        {R"(\x4)", "\\x at offset 0 without two hex digits", true, true},
    };
    for (const Case& refused : cases) {
        for (const ExportFormat format : {ExportFormat::tiktoken, ExportFormat::hf}) {
            const bool expected = format == ExportFormat::tiktoken ? refused.tiktoken : refused.hf;
            const std::string message = refusal([&] { export_pattern(model_of(refused.pattern), format); });
            // A construct that only one format misreads must still be exportable to the other, so
            // acceptance is checked as strictly as refusal: [a-z--b] has to give "" for hf.
            if (!expected) {
                EXPECT_EQ(message, "") << refused.pattern;
                continue;
            }
            EXPECT_EQ(message.rfind(fmt::format("cannot export to {}: the split pattern {} has {}",
                                                format_name(format), refused.pattern, refused.why),
                                    0),
                      0u)
                << message;
        }
    }
}

// PCRE2's \s also holds U+180E, and Oniguruma has no \pL: the peers are
// given what PCRE2 reads; what every engine reads alike is kept as it is.
TEST(ExportPattern, ClassesArePassedOnAsPcre2ReadsThem) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    // A bare \s or \S becomes a class, while inside an existing class only the extra character is
    // added. In [\s\S] the \S stays as it is, because the union already covers every character.
    // The last row must come through untouched.
    const std::vector<std::pair<std::string, std::string>> given{
        {R"(\S+|\s+)", R"([^\s\x{180E}]+|[\s\x{180E}]+)"},
        {R"( ?[^\s\pL]+|\s+(?!\S))", R"( ?[^\s\x{180E}\p{L}]+|[\s\x{180E}]+(?![^\s\x{180E}]))"},
        {R"([\s\S]|\PN)", R"([\s\x{180E}\S]|\P{N})"},
        {R"(\p{^L}\p{Lu}\d\D\p{Any}é\é\.\x41\x{3000}\t)", R"(\p{^L}\p{Lu}\d\D\p{Any}é\é\.\x41\x{3000}\t)"},
    };
    for (const auto& [pattern, expected] : given) {
        BytePairEncoder encoder;
        encoder.use_split_rule({WordRule::pattern, pattern});
        for (const ExportFormat format : {ExportFormat::tiktoken, ExportFormat::hf}) {
            EXPECT_EQ(export_pattern(encoder, format), "(?:" + expected + R"()|[\s\S])") << pattern;
        }
        // The rewritten pattern cuts as the model's own does.
        const RegexPattern own(pattern);
        // Both patterns are compiled by PCRE2, whose \s already holds U+180E, so the spelled-out
        // character must change nothing. This shows that the rewrite keeps the meaning, not how
        // another engine runs it.
        const RegexPattern peer(expected);
        // The first literal is split because a hex escape takes every hex digit after it: "\x8eb"
        // would be read as one escape. The bytes E1 A0 8E are U+180E.
        for (const std::string text : {"a\xe1\xa0\x8e" "b c", " \xe1\xa0\x8e\n x\x0b\xc2\xa0\xe3\x80\x80!"}) {
            EXPECT_EQ(pieces_of(peer, text), pieces_of(own, text)) << pattern;
        }
    }
}

// The whole-text pattern cuts only where no learned token holds the byte
// pair, and everywhere that is so between two ASCII characters; the pieces,
// each encoded alone, give the ids of the whole text.
TEST(ExportPattern, WholeTextPatternCutsExactlyAtSafePlaces) {
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2";
    std::mt19937 random(11);
    std::string corpus;
    // The corpus is drawn from the same pool as the test texts, so the learned tokens hold byte
    // pairs that turn up again below.
    for (int k = 0; k < 300; ++k) corpus += random_text(random, 30);
    BytePairEncoder encoder;
    WordCounts counts;
    count_text(corpus, counts);
    encoder.train(counts, 200, false);
    // Built after training, because the pattern depends on the learned tokens.
    const RegexPattern pattern(whole_text_pattern(encoder));
    // Asks the encoder itself whether a cut may fall between two bytes: for a two-byte string, a
    // last cut at 1 is the place between them. This gives a check that does not rest on the
    // pattern under test.
    const auto safe = [&](char left, char right) { return encoder.last_cut(std::string{left, right}) == 1; };
    for (int round = 0; round < 30; ++round) {
        const std::string text = random_text(random, 200);
        const std::vector<std::string> pieces = pieces_of(pattern, text);
        std::string joined;
        std::vector<TokenId> ids;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            joined += pieces[k];
            const std::vector<TokenId> piece_ids = encoder.encode_piece(pieces[k]);
            ids.insert(ids.end(), piece_ids.begin(), piece_ids.end());
            if (k + 1 < pieces.size()) {
                // Checks every cut made, including those beside a multi-byte character, where the
                // bytes compared are a trailing or leading UTF-8 byte.
                ASSERT_TRUE(safe(pieces[k].back(), pieces[k + 1].front())) << pieces[k] << "|" << pieces[k + 1];
            }
            // Inside a piece, no cut between two ASCII characters was safe.
            for (std::size_t at = 1; at < pieces[k].size(); ++at) {
                const auto left = static_cast<unsigned char>(pieces[k][at - 1]);
                const auto right = static_cast<unsigned char>(pieces[k][at]);
                // A place next to a non-ASCII character may be left uncut, so those pairs are
                // passed over. The casts above matter: where char is signed, 0xC3 would be
                // negative and count as below 128.
                if (left < 128 && right < 128) {
                    ASSERT_FALSE(safe(pieces[k][at - 1], pieces[k][at])) << pieces[k];
                }
            }
        }
        // Equal ids alone would not show where text was lost, so the pieces are also joined and
        // compared with the input.
        EXPECT_EQ(joined, text);
        EXPECT_EQ(ids, encoder.encode(text));
    }
    // No rules: every character a piece.
    EXPECT_EQ(whole_text_pattern(BytePairEncoder()), R"([\s\S])");
}

TEST(ExportPattern, UnicodeRulePatternCutsAsTheUnicodeSplitter) {
    if (!unicode_words_available()) GTEST_SKIP() << "built without the Unicode word rule";
    const RegexPattern pattern(unicode_rule_pattern());
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 1 to 40 draws, so the text is never empty and both loops run at least
        // once.
        const std::string text = random_text(random, 1 + random() % 40);
        std::vector<std::size_t> ends;
        std::size_t from = 0;
        while (from < text.size()) from = split_unicode_words(text, from, ends, 4096, false);
        std::vector<std::size_t> pattern_ends;
        // Without this reset `from` would still equal the text size, the second loop would not
        // run, and pattern_ends would stay empty.
        from = 0;
        while (from < text.size()) from = pattern.split(text, from, pattern_ends, 4096, false);
        // Comparing end offsets is enough, since both lists start from 0 and each piece begins
        // where the one before it ends.
        ASSERT_EQ(pattern_ends, ends) << text;
    }
}

}  // namespace
}  // namespace Tokfen
