// Split patterns run by PCRE2: the pieces of Python's
// regex.finditer(pattern + r"|[\s\S]") (the expected pieces below are what
// that gives), the same pieces however the calls are batched, cut or
// resumed, and refusals that say what is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/cpp/support/error_kind.hpp"
#include "tests/cpp/support/pieces_of.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/splitting/named_patterns.hpp"
#include "tokenizer/splitting/piece_ends.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"

namespace Tokfen {
namespace {

#define SKIP_WITHOUT_PCRE2() \
    if (!regex_patterns_available()) GTEST_SKIP() << "built without PCRE2"

// Every end from `from` on, `batch` at a time, the end of `text` being the
// end of the text.
std::vector<std::size_t> piece_ends(const RegexPattern& pattern, std::string_view text, std::size_t from = 0,
                                    std::size_t batch = piece_batch) {
    std::vector<std::size_t> ends;
    while (from < text.size()) {
        const std::size_t before = ends.size();
        const std::size_t next = pattern.split(text, from, ends, batch, false);
        EXPECT_LE(ends.size() - before, batch);
        EXPECT_GT(ends.size(), before) << "no piece from " << from;
        if (ends.size() == before) break;
        EXPECT_EQ(next, ends.back());
        from = next;
    }
    return ends;
}

// Where characters start in valid UTF-8, and its end.
std::vector<std::size_t> character_boundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) boundaries.push_back(at);
    }
    return boundaries;
}

struct SplitCase {
    std::string_view pattern;
    std::string_view text;
    std::vector<std::string> pieces;
};

const std::vector<SplitCase>& split_cases() {
    static const std::vector<SplitCase> cases = {
        {gpt2_pattern,
         "Hello world's 123 test!!  \n\n  naïve café 日本語 ok\t\tend  ",
         {"Hello", " world", "'s", " 123", " test", "!!", "  \n\n ", " naïve", " café", " 日本語", " ok", "\t", "\t",
          "end", "  "}},
        {cl100k_pattern,
         "I'LL DO 12345 it's\r\n\r\n  x  ?!\n\n",
         {"I", "'LL", " DO", " ", "123", "45", " it", "'s", "\r\n\r\n", " ", " x", " ", " ?!\n\n"}},
        {o200k_pattern,
         "HelloWorld CamelCase they're DON'T 1234567 <tag>/path\n\n  end ",
         {"Hello", "World", " Camel", "Case", " they're", " DON'T", " ", "123", "456", "7", " <", "tag", ">/", "path",
          "\n\n", " ", " end", " "}},
        {o200k_pattern,
         "naïve ÉCOLE d'été ὈΔΥΣΣΕΎΣ 日本語テキスト\t\t",
         {"naïve", " ÉCOLE", " d", "'été", " ὈΔΥΣΣΕΎΣ", " 日本語テキスト", "\t\t"}},
        // Unicode properties, and the characters they leave uncovered.
        {R"(\p{Lu}\p{Ll}+|\p{N})", "AbcDef 12 ΑΒγ", {"Abc", "Def", " ", "1", "2", " ", "Α", "Βγ"}},
        {R"((?i:hello)|\s+)", "HeLLo HELLO hello!", {"HeLLo", " ", "HELLO", " ", "hello", "!"}},
        // Lookahead: a run of spaces leaves its last one to the word after it.
        {R"(\s+(?!\S)|\s+|\S+)", "a   b  \n c   ", {"a", "  ", " ", "b", "  \n", " ", "c", "   "}},
        {R"(a++b?|\w)", "aaab aa", {"aaab", " ", "aa"}},
        // $: the end, or just before a final newline.
        {R"(\s++$|\s|\w+)", "ab  cd  \n", {"ab", " ", " ", "cd", "  \n"}},
        {R"(\w+$|\n)", "ab\ncd\n", {"a", "b", "\n", "cd", "\n"}},
        // Characters no match covers, of every length.
        {R"([a-z]+)", "ab, cd!", {"ab", ",", " ", "cd", "!"}},
        {R"([a-z]+)", "é日😀x", {"é", "日", "😀", "x"}},
        // Empty matches are no pieces; a non-empty match where one was
        // found comes before the character there.
        {R"(x*)", "abxd", {"a", "b", "x", "d"}},
        {R"((?=a)|ab)", "xab", {"x", "ab"}},
        {R"(\b)", "ab cd", {"a", "b", " ", "c", "d"}},
        {R"((?=b)|bc?)", "abc", {"a", "bc"}},
        // \G holds where each search starts: after every piece, an
        // uncovered character included.
        {R"(\Gab|c)", "ab_ab", {"ab", "_", "ab"}},
        {R"(\Gab)", "xab", {"x", "ab"}},
        // (*COMMIT) fails the pattern at one position, not at the rest.
        {R"(a(*COMMIT)b|c)", "acab", {"a", "c", "ab"}},
        {R"((?<=a)b+|.)", "abb", {"a", "bb"}},
    };
    return cases;
}

TEST(RegexPattern, CutsTextsIntoTheLeftmostMatchesAndUncoveredCharacters) {
    SKIP_WITHOUT_PCRE2();
    for (const SplitCase& split_case : split_cases()) {
        const RegexPattern pattern(split_case.pattern);
        EXPECT_EQ(pattern.pattern(), split_case.pattern);
        EXPECT_EQ(pieces_of(split_case.text, piece_ends(pattern, split_case.text)), split_case.pieces)
            << split_case.pattern << " on " << split_case.text;
    }
}

TEST(RegexPattern, ResumedCallsSeeTheTextBeforeThem) {
    SKIP_WITHOUT_PCRE2();
    const RegexPattern after_a(R"((?<=a)b+|.)");
    std::vector<std::size_t> ends;
    EXPECT_EQ(after_a.split("abb", 1, ends, piece_batch, false), 3u);
    EXPECT_EQ(ends, std::vector<std::size_t>{3});

    // From every piece end and in batches of any size, the same pieces as
    // one call over the whole text.
    for (const SplitCase& split_case : split_cases()) {
        const RegexPattern pattern(split_case.pattern);
        const std::vector<std::size_t> whole = piece_ends(pattern, split_case.text);
        for (std::size_t k = 0; k < whole.size(); ++k) {
            const std::vector<std::size_t> rest = piece_ends(pattern, split_case.text, whole[k]);
            EXPECT_EQ(rest, std::vector<std::size_t>(whole.begin() + k + 1, whole.end()))
                << split_case.pattern << " from " << whole[k];
        }
        for (const std::size_t batch : {1, 2, 3, 7}) {
            EXPECT_EQ(piece_ends(pattern, split_case.text, 0, batch), whole) << split_case.pattern << " by " << batch;
        }
    }
}

TEST(RegexPattern, StopsBeforePiecesThatMoreTextCouldChange) {
    SKIP_WITHOUT_PCRE2();
    std::vector<std::pair<std::string_view, std::string_view>> streams;
    for (const SplitCase& split_case : split_cases()) streams.emplace_back(split_case.pattern, split_case.text);
    // Texts whose pieces hang on what follows them: runs that may go on,
    // spaces before a word or the end, a contraction begun, a final newline.
    for (const std::string_view named : {gpt2_pattern, cl100k_pattern, o200k_pattern}) {
        for (const std::string_view text : {"  a   \n\n  b's'\r\n\r 12345  ", "don'", "x  \t", "ab\n", "\n \n"}) {
            streams.emplace_back(named, text);
        }
    }
    streams.emplace_back(R"(abc|a)", "xabab");
    streams.emplace_back(R"(a(?!bc)|b)", "abab");
    streams.emplace_back(R"(\w+\b|\W)", "ab cd");
    streams.emplace_back(R"(\X)", "e\u0301a\u0301");

    for (const auto& [pattern_text, text] : streams) {
        const RegexPattern pattern(pattern_text);
        const std::vector<std::size_t> whole = piece_ends(pattern, text);
        for (const std::size_t cut : character_boundaries(text)) {
            const std::string_view prefix = text.substr(0, cut);
            std::vector<std::size_t> ends;
            std::size_t at = 0;
            while (true) {
                const std::size_t next = pattern.split(prefix, at, ends, 2, true);
                if (next == at) break;
                at = next;
            }
            ASSERT_LE(ends.size(), whole.size()) << pattern_text << " on " << text << " cut at " << cut;
            EXPECT_TRUE(std::equal(ends.begin(), ends.end(), whole.begin()))
                << pattern_text << " on " << text << " cut at " << cut;
            // The rest once the text has come whole, still streamed, then ended.
            while (true) {
                const std::size_t next = pattern.split(text, at, ends, piece_batch, true);
                if (next == at) break;
                at = next;
            }
            pattern.split(text, at, ends, piece_batch, false);
            EXPECT_EQ(ends, whole) << pattern_text << " on " << text << " cut at " << cut;
        }
    }
}

TEST(RegexPattern, MatchesThatReachTheEndWaitForMoreText) {
    SKIP_WITHOUT_PCRE2();
    struct Waiting {
        std::string_view pattern;
        std::string_view text;
        std::size_t decided;  // where the pieces that may still change start
    };
    const std::vector<Waiting> cases = {
        {gpt2_pattern, "Hello wor", 5},     // " wor" may go on
        {gpt2_pattern, "Hello   ", 5},      // the spaces, before a word or the end
        {cl100k_pattern, "it'", 2},         // a contraction begun
        {R"(\s++$|\s)", "a  \n", 1},        // $ before a final newline
        {R"(abc)", "xyab", 2},              // x and y uncovered, "ab" may become "abc"
        {R"(ab)", "xab", 1},                // a match ending at the end is held back
        {R"(x*)", "ab", 2},                 // both uncovered whatever follows
    };
    for (const Waiting& waiting : cases) {
        const RegexPattern pattern(waiting.pattern);
        std::vector<std::size_t> ends;
        EXPECT_EQ(pattern.split(waiting.text, 0, ends, piece_batch, true), waiting.decided)
            << waiting.pattern << " on " << waiting.text;
        EXPECT_TRUE(ends.empty() || ends.back() == waiting.decided);
    }
}

TEST(RegexPattern, MaxPiecesBoundsEachCall) {
    SKIP_WITHOUT_PCRE2();
    const RegexPattern letters(R"([a-z]+)");
    std::vector<std::size_t> ends = {99};  // ends already there are kept
    EXPECT_EQ(letters.split("ab, cd!", 0, ends, 2, false), 3u);
    EXPECT_EQ(ends, (std::vector<std::size_t>{99, 2, 3}));
    EXPECT_EQ(letters.split("ab, cd!", 3, ends, 0, false), 3u);
    EXPECT_EQ(ends.size(), 3u);
    EXPECT_EQ(letters.split("ab, cd!", 7, ends, 5, false), 7u);
    EXPECT_EQ(ends.size(), 3u);
}

TEST(RegexPattern, RefusesPatternsSayingWhyAndWhere) {
    SKIP_WITHOUT_PCRE2();
    // PCRE2's own words vary a little between its versions: the part of
    // them that says what is wrong, and where when that stays put.
    struct Refused {
        std::string_view pattern;
        std::string_view says;
        std::optional<std::size_t> offset;
    };
    const std::vector<Refused> refused = {
        {"(ab", "missing closing parenthesis", 3},
        {R"(\p{Nonsense})", "unknown property", 12},
        {R"((?<=a+)b)", "lookbehind", std::nullopt},
        {R"(a\Cb)", "\\C is disabled", 3},
        {"ab\xff", "UTF-8 error", 2},
        {R"(\u00e9)", "does not support", 2},
    };
    for (const Refused& pattern : refused) {
        try {
            RegexPattern refused_pattern(pattern.pattern);
            ADD_FAILURE() << pattern.pattern << " was compiled";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_pattern);
            const std::string& message = error.message();
            EXPECT_EQ(message.rfind("invalid pattern: ", 0), 0u) << message;
            EXPECT_NE(message.find(pattern.says), std::string::npos) << message;
            const std::size_t at = message.rfind(" at offset ");
            ASSERT_NE(at, std::string::npos) << message;
            if (pattern.offset) {
                EXPECT_EQ(message.substr(at + 11), std::to_string(*pattern.offset)) << message;
            }
        }
    }

    // The splitter's own refusals.
    const std::vector<std::pair<std::string_view, std::string_view>> refused_here = {
        {R"(a\Kb|c)",
         "invalid pattern: \\K cannot be used in a split pattern, whose matches cover the text from where they begin "
         "(a lookbehind can say what must come before) at offset 1"},
        {"", "invalid pattern: the pattern is empty (to make every character a word of its own, write (?s:.))"},
    };
    for (const auto& [pattern, message] : refused_here) {
        try {
            RegexPattern refused_pattern(pattern);
            ADD_FAILURE() << pattern << " was compiled";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_pattern);
            EXPECT_EQ(error.message(), message);
        }
    }
    // \K written as a literal is no \K; an escaped backslash before a K neither.
    EXPECT_FALSE(error_kind_of([] { RegexPattern(R"(\Q\K\E|\\K)"); }));
}

TEST(RegexPattern, MatchingThatRunsAwayIsAnError) {
    SKIP_WITHOUT_PCRE2();
    const RegexPattern nested(R"((a+)+$|.)");
    const std::string text = std::string(40, 'a') + "b";
    std::vector<std::size_t> ends;
    try {
        nested.split(text, 0, ends, piece_batch, false);
        ADD_FAILURE() << "no limit was met";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::invalid_pattern);
        EXPECT_NE(error.message().find("backtracks too much"), std::string::npos) << error.message();
    }
}

TEST(RegexPattern, LongBacktrackingPiecesGetALargerStack) {
    SKIP_WITHOUT_PCRE2();
    // Each repetition of the group leaves a backtracking point: far more
    // than the JIT's default stack holds.
    const RegexPattern alternating(R"((x|y)*z|.)");
    std::string text;
    for (int k = 0; k < 100000; ++k) text += "xy";
    text += "z";
    EXPECT_EQ(piece_ends(alternating, text), std::vector<std::size_t>{text.size()});
}

// Every end from 1 to `count`: that many one-byte pieces.
std::vector<std::size_t> one_byte_pieces(std::size_t count) {
    std::vector<std::size_t> ends;
    for (std::size_t end = 1; end <= count; ++end) ends.push_back(end);
    return ends;
}

std::string repeated(std::string_view part, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += part;
    return text;
}

TEST(RegexPattern, PiecesDecidedFarAheadSplitAsShortOnesDo) {
    SKIP_WITHOUT_PCRE2();
    // Pieces, and the characters that decide them, well past the first
    // 16 KB that a search looks at.
    const std::string letters(40000, 'x');
    std::vector<std::size_t> uncovered_then_zz = one_byte_pieces(40000);
    uncovered_then_zz.push_back(40002);
    struct LongCase {
        std::string_view pattern;
        std::string text;
        std::vector<std::size_t> ends;
    };
    const std::vector<LongCase> cases = {
        {R"(\p{L}+|\s+)", letters + " yz", {40000, 40001, 40003}},
        // Two-byte characters, so that a window's end falls inside one.
        {R"(\p{L}+)", repeated("\xc3\xa9", 20001) + "!", {40002, 40003}},
        {R"(\w+(?=!)|.)", letters + "!", {40000, 40001}},
        {R"(x+$|.)", letters, {40000}},
        {R"(\s+(?!\S)|\s+)", std::string(40000, ' ') + "a", {39999, 40000, 40001}},
        {"zz", letters + "zz", uncovered_then_zz},
        {R"((x|y)*z|.)", repeated("xy", 20000) + "z", {40001}},
    };
    for (const LongCase& long_case : cases) {
        const RegexPattern pattern(long_case.pattern);
        EXPECT_EQ(piece_ends(pattern, long_case.text), long_case.ends) << long_case.pattern;
        // With more to come, the pieces before the last are decided all the
        // same (the last may be too).
        std::vector<std::size_t> ends;
        const std::size_t rest = pattern.split(long_case.text, 0, ends, SIZE_MAX, true);
        ASSERT_GE(ends.size() + 1, long_case.ends.size()) << long_case.pattern;
        EXPECT_TRUE(std::equal(ends.begin(), ends.end(), long_case.ends.begin())) << long_case.pattern;
        EXPECT_EQ(rest, ends.empty() ? 0 : ends.back()) << long_case.pattern;
    }
}

TEST(RegexPattern, ATextHasOneBudgetForAllItsMatches) {
    SKIP_WITHOUT_PCRE2();
    // Each run of a's costs the nested group some 2^18 steps at each of its
    // places: each match within PCRE2's own limit, the text beyond reason.
    const std::string text = repeated(std::string(18, 'a') + "c", 300);
    // The same with thousands of groups more: too large to take a callout
    // per item, so counted by PCRE2's own limit.
    for (const std::string& source : {std::string(R"((a+)+b|.)"), R"((a+)+b|.|x)" + repeated("(y)", 4000)}) {
        const RegexPattern nested(source);
        std::vector<std::size_t> ends;
        try {
            nested.split(text, 0, ends, SIZE_MAX, false);
            ADD_FAILURE() << "the text was split";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_pattern);
            const std::string expected = fmt::format(
                "invalid pattern: the pattern backtracks too much on this text: matching it takes more than the "
                "text's budget of {} steps (256 a byte of the text, at least 16777216), searching from byte ",
                16777216 + 256 * text.size());
            EXPECT_EQ(error.message().substr(0, expected.size()), expected) << error.message();
        }
        EXPECT_EQ(piece_ends(nested, "aab ab"), (std::vector<std::size_t>{3, 4, 6}));
    }
}

TEST(RegexPattern, UsualPatternsStayFarWithinTheBudgetOnAnyText) {
    SKIP_WITHOUT_PCRE2();
    const std::string_view llama3 =
        R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
    const std::size_t size = 200000;
    std::string mixed;
    for (std::size_t k = 0; mixed.size() < size; ++k) mixed += "Ab1 ,\n\t'\xc3\xa9"[k * 7919 % 11];
    const std::vector<std::string> texts = {std::string(size, 'a'), std::string(size, 'A'), std::string(size, ' '),
                                            std::string(size, '1'), std::string(size, '\n'), std::string(size, '\''),
                                            repeated(" \n", size / 2), std::string(size, ' ') + "x", mixed};
    for (const std::string_view source : {gpt2_pattern, cl100k_pattern, o200k_pattern, llama3}) {
        const RegexPattern pattern(source);
        for (const std::string& text : texts) {
            std::vector<std::size_t> ends;
            EXPECT_NO_THROW(ends = piece_ends(pattern, text)) << source << " on " << text.substr(0, 8);
            EXPECT_EQ(ends.empty() ? 0 : ends.back(), text.size());
        }
    }
}

TEST(RegexPattern, TheInterpretersMemoryIsBoundedInProportionToTheText) {
    SKIP_WITHOUT_PCRE2();
    // Without the JIT each backtracking point keeps every capture: 1,000
    // groups make a point 16 KB, and 8,000 points 128 MB.
    const RegexPattern captures("(*NO_JIT)(?:a|b)*c|x" + repeated("(y)", 1000));
    const std::string text = std::string(8000, 'a') + "c";
    std::vector<std::size_t> ends;
    try {
        captures.split(text, 0, ends, SIZE_MAX, false);
        ADD_FAILURE() << "the text was split";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::invalid_pattern);
        const std::string expected =
            "invalid pattern: a match needs more than 64 MiB of memory on this text (64 bytes a byte of it, at least "
            "64 MiB), searching from byte 0 of it";
        EXPECT_EQ(error.message().substr(0, expected.size()), expected) << error.message();
    }
    // A text that needs less is split.
    const std::string shorter = std::string(200, 'a') + "c";
    EXPECT_EQ(piece_ends(captures, shorter), std::vector<std::size_t>{shorter.size()});
}

TEST(RegexPattern, SplitsFromManyThreadsAtOnce) {
    SKIP_WITHOUT_PCRE2();
    std::vector<RegexPattern> patterns;
    std::vector<std::string> texts;
    for (const SplitCase& split_case : split_cases()) {
        patterns.emplace_back(split_case.pattern);
        std::string text;
        for (int k = 0; k < 50; ++k) text += split_case.text;
        texts.push_back(text);
    }
    std::vector<std::vector<std::size_t>> expected;
    for (std::size_t k = 0; k < patterns.size(); ++k) expected.push_back(piece_ends(patterns[k], texts[k]));

    std::vector<std::vector<std::vector<std::size_t>>> found(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < found.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                found[t].clear();
                // Each thread walks the patterns from a different one.
                for (std::size_t k = 0; k < patterns.size(); ++k) {
                    const std::size_t which = (k + t) % patterns.size();
                    found[t].push_back(piece_ends(patterns[which], texts[which], 0, 64));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < found.size(); ++t) {
        for (std::size_t k = 0; k < patterns.size(); ++k) {
            EXPECT_EQ(found[t][k], expected[(k + t) % patterns.size()]) << "thread " << t;
        }
    }
}

TEST(RegexPattern, IsRefusedWithoutPcre2) {
    if (regex_patterns_available()) GTEST_SKIP() << "built with PCRE2";
    try {
        RegexPattern pattern(gpt2_pattern);
        ADD_FAILURE() << "a pattern was made";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::unavailable);
        EXPECT_EQ(error.message(),
                  "split patterns are not available in this build of Tokfen (it was built without PCRE2)");
    }
}

}  // namespace
}  // namespace Tokfen
