// The named splitters: the pieces of each pattern on texts that show its
// rules (the expected pieces are those of tiktoken's patterns, as the
// `regex` module and PCRE2 cut them on these characters), then the contract
// of piece_ends.hpp: batches, streaming with a cut anywhere and safe cuts
// give the pieces of one whole call.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cpp/support/pieces_of.hpp"
#include "tokenizer/splitting/named_splitters.hpp"

namespace Tokfen {
namespace {

using Splitter = std::size_t (*)(std::string_view, std::size_t, std::vector<std::size_t>&, std::size_t, bool);

constexpr std::size_t all_pieces = static_cast<std::size_t>(-1);

struct NamedSplitter {
    const char* name;
    Splitter split;
};

const NamedSplitter splitters[] = {
    {"gpt2", split_gpt2}, {"cl100k", split_cl100k}, {"o200k", split_o200k}, {"llama3", split_llama3}};

std::vector<std::size_t> whole_ends(Splitter split, std::string_view text) {
    std::vector<std::size_t> ends;
    EXPECT_EQ(split(text, 0, ends, all_pieces, false), text.size());
    return ends;
}

struct Expected {
    std::string_view text;
    std::vector<std::string> pieces;
};

void expect_pieces(Splitter split, const std::vector<Expected>& cases) {
    for (const Expected& expected : cases) {
        EXPECT_EQ(pieces_of(expected.text, whole_ends(split, expected.text)), expected.pieces)
            << "text: \"" << expected.text << "\"";
    }
}

// Contractions (case-sensitive in GPT-2 only), letters and numbers of
// several scripts, digits in threes, punctuation runs and the line breaks
// after them, o200k's cased runs and "/" after punctuation, whitespace
// before a word, between and at the end, "\r\n", marks, U+017F (long s,
// which matches (?i:s)).
const std::vector<Expected>& shared_texts_gpt2() {
    static const std::vector<Expected> cases{
    {"Hello world", {"Hello", " world"}},
    {"I'm here; we'll see, they've it's you'd I'D WE'LL She'S", {"I", "'m", " here", ";", " we", "'ll", " see", ",", " they", "'ve", " it", "'s", " you", "'d", " I", "'", "D", " WE", "'", "LL", " She", "'", "S"}},
    {"'sup 'll' ''s", {"'s", "up", " '", "ll", "'", " ''", "s"}},
    {"it\xC5\xBF" " \xC5\xBF" "o x'\xC5\xBF", {"it\xC5\xBF", " \xC5\xBF" "o", " x", "'", "\xC5\xBF"}},
    {"1234567 12 x1y 12.5", {"1234567", " 12", " x", "1", "y", " 12", ".", "5"}},
    {"\xD0\x9F" "\xD1\x80" "\xD0\xB8" "\xD0\xB2" "\xD0\xB5" "\xD1\x82" " \xD0\xBC" "\xD0\xB8" "\xD1\x80" " \xE4\xB8\xAD" "\xE6\x96\x87" "\xE5\xAD\x97" " \xCE\x95" "\xCE\xBB" "\xCE\xBB" "\xCE\xB7" "\xCE\xBD" "\xCE\xB9" "\xCE\xBA" "\xCE\xAC" " \xD9\xA1" "\xD9\xA2" "\xD9\xA3" "\xD9\xA4" " \xE2\x85\xA7" "x", {"\xD0\x9F" "\xD1\x80" "\xD0\xB8" "\xD0\xB2" "\xD0\xB5" "\xD1\x82", " \xD0\xBC" "\xD0\xB8" "\xD1\x80", " \xE4\xB8\xAD" "\xE6\x96\x87" "\xE5\xAD\x97", " \xCE\x95" "\xCE\xBB" "\xCE\xBB" "\xCE\xB7" "\xCE\xBD" "\xCE\xB9" "\xCE\xBA" "\xCE\xAC", " \xD9\xA1" "\xD9\xA2" "\xD9\xA3" "\xD9\xA4", " \xE2\x85\xA7", "x"}},
    {"Hi!!!\n\nNext...\r\nEnd?!\n", {"Hi", "!!!", "\n", "\n", "Next", "...", "\r", "\n", "End", "?!", "\n"}},
    {"HelloWorld XMLHttpRequest \xC7\x85" "emal \xCA\xB0" "a e\xCC\x81" "te ABC", {"HelloWorld", " XMLHttpRequest", " \xC7\x85" "emal", " \xCA\xB0" "a", " e", "\xCC\x81", "te", " ABC"}},
    {"http://x.com/a/b a.//b\n/c", {"http", "://", "x", ".", "com", "/", "a", "/", "b", " a", ".//", "b", "\n", "/", "c"}},
    {"   leading", {"  ", " leading"}},
    {"trailing   ", {"trailing", "   "}},
    {"a  \t b", {"a", "  \t", " b"}},
    {"x \n \n  y", {"x", " \n \n ", " y"}},
    {"\t\tx", {"\t", "\t", "x"}},
    {"line1\r\nline2\r\n\r\n  \r\nend", {"line", "1", "\r", "\n", "line", "2", "\r\n\r\n  \r", "\n", "end"}},
    {" \xCC\x81" "abc !\xCC\x81" "a", {" \xCC\x81", "abc", " !\xCC\x81", "a"}},
    {"\tword $word \xE3\x80\x80" "word\nword", {"\t", "word", " $", "word", " ", "\xE3\x80\x80", "word", "\n", "word"}},
    {"\n\n", {"\n\n"}},
    {" ", {" "}},
    {"\xCC\x81" "AB !ABc !AB! \xE4\xB8\xAD" "A HTTPServer DON'T stop", {"\xCC\x81", "AB", " !", "ABc", " !", "AB", "!", " \xE4\xB8\xAD" "A", " HTTPServer", " DON", "'", "T", " stop"}},
    };
    return cases;
}

const std::vector<Expected>& shared_texts_cl100k() {
    static const std::vector<Expected> cases{
    {"Hello world", {"Hello", " world"}},
    {"I'm here; we'll see, they've it's you'd I'D WE'LL She'S", {"I", "'m", " here", ";", " we", "'ll", " see", ",", " they", "'ve", " it", "'s", " you", "'d", " I", "'D", " WE", "'LL", " She", "'S"}},
    {"'sup 'll' ''s", {"'s", "up", " '", "ll", "'", " ''", "s"}},
    {"it\xC5\xBF" " \xC5\xBF" "o x'\xC5\xBF", {"it\xC5\xBF", " \xC5\xBF" "o", " x", "'\xC5\xBF"}},
    {"1234567 12 x1y 12.5", {"123", "456", "7", " ", "12", " x", "1", "y", " ", "12", ".", "5"}},
    {"\xD0\x9F" "\xD1\x80" "\xD0\xB8" "\xD0\xB2" "\xD0\xB5" "\xD1\x82" " \xD0\xBC" "\xD0\xB8" "\xD1\x80" " \xE4\xB8\xAD" "\xE6\x96\x87" "\xE5\xAD\x97" " \xCE\x95" "\xCE\xBB" "\xCE\xBB" "\xCE\xB7" "\xCE\xBD" "\xCE\xB9" "\xCE\xBA" "\xCE\xAC" " \xD9\xA1" "\xD9\xA2" "\xD9\xA3" "\xD9\xA4" " \xE2\x85\xA7" "x", {"\xD0\x9F" "\xD1\x80" "\xD0\xB8" "\xD0\xB2" "\xD0\xB5" "\xD1\x82", " \xD0\xBC" "\xD0\xB8" "\xD1\x80", " \xE4\xB8\xAD" "\xE6\x96\x87" "\xE5\xAD\x97", " \xCE\x95" "\xCE\xBB" "\xCE\xBB" "\xCE\xB7" "\xCE\xBD" "\xCE\xB9" "\xCE\xBA" "\xCE\xAC", " ", "\xD9\xA1" "\xD9\xA2" "\xD9\xA3", "\xD9\xA4", " ", "\xE2\x85\xA7", "x"}},
    {"Hi!!!\n\nNext...\r\nEnd?!\n", {"Hi", "!!!\n\n", "Next", "...\r\n", "End", "?!\n"}},
    {"HelloWorld XMLHttpRequest \xC7\x85" "emal \xCA\xB0" "a e\xCC\x81" "te ABC", {"HelloWorld", " XMLHttpRequest", " \xC7\x85" "emal", " \xCA\xB0" "a", " e", "\xCC\x81" "te", " ABC"}},
    {"http://x.com/a/b a.//b\n/c", {"http", "://", "x", ".com", "/a", "/b", " a", ".//", "b", "\n", "/c"}},
    {"   leading", {"  ", " leading"}},
    {"trailing   ", {"trailing", "   "}},
    {"a  \t b", {"a", "  \t", " b"}},
    {"x \n \n  y", {"x", " \n \n", " ", " y"}},
    {"\t\tx", {"\t", "\tx"}},
    {"line1\r\nline2\r\n\r\n  \r\nend", {"line", "1", "\r\n", "line", "2", "\r\n\r\n  \r\n", "end"}},
    {" \xCC\x81" "abc !\xCC\x81" "a", {" \xCC\x81", "abc", " !\xCC\x81", "a"}},
    {"\tword $word \xE3\x80\x80" "word\nword", {"\tword", " $", "word", " ", "\xE3\x80\x80" "word", "\n", "word"}},
    {"\n\n", {"\n\n"}},
    {" ", {" "}},
    {"\xCC\x81" "AB !ABc !AB! \xE4\xB8\xAD" "A HTTPServer DON'T stop", {"\xCC\x81" "AB", " !", "ABc", " !", "AB", "!", " \xE4\xB8\xAD" "A", " HTTPServer", " DON", "'T", " stop"}},
    };
    return cases;
}

const std::vector<Expected>& shared_texts_o200k() {
    static const std::vector<Expected> cases{
    {"Hello world", {"Hello", " world"}},
    {"I'm here; we'll see, they've it's you'd I'D WE'LL She'S", {"I'm", " here", ";", " we'll", " see", ",", " they've", " it's", " you'd", " I'D", " WE'LL", " She'S"}},
    {"'sup 'll' ''s", {"'sup", " '", "ll", "'", " ''", "s"}},
    {"it\xC5\xBF" " \xC5\xBF" "o x'\xC5\xBF", {"it\xC5\xBF", " \xC5\xBF" "o", " x'\xC5\xBF"}},
    {"1234567 12 x1y 12.5", {"123", "456", "7", " ", "12", " x", "1", "y", " ", "12", ".", "5"}},
    {"\xD0\x9F" "\xD1\x80" "\xD0\xB8" "\xD0\xB2" "\xD0\xB5" "\xD1\x82" " \xD0\xBC" "\xD0\xB8" "\xD1\x80" " \xE4\xB8\xAD" "\xE6\x96\x87" "\xE5\xAD\x97" " \xCE\x95" "\xCE\xBB" "\xCE\xBB" "\xCE\xB7" "\xCE\xBD" "\xCE\xB9" "\xCE\xBA" "\xCE\xAC" " \xD9\xA1" "\xD9\xA2" "\xD9\xA3" "\xD9\xA4" " \xE2\x85\xA7" "x", {"\xD0\x9F" "\xD1\x80" "\xD0\xB8" "\xD0\xB2" "\xD0\xB5" "\xD1\x82", " \xD0\xBC" "\xD0\xB8" "\xD1\x80", " \xE4\xB8\xAD" "\xE6\x96\x87" "\xE5\xAD\x97", " \xCE\x95" "\xCE\xBB" "\xCE\xBB" "\xCE\xB7" "\xCE\xBD" "\xCE\xB9" "\xCE\xBA" "\xCE\xAC", " ", "\xD9\xA1" "\xD9\xA2" "\xD9\xA3", "\xD9\xA4", " ", "\xE2\x85\xA7", "x"}},
    {"Hi!!!\n\nNext...\r\nEnd?!\n", {"Hi", "!!!\n\n", "Next", "...\r\n", "End", "?!\n"}},
    {"HelloWorld XMLHttpRequest \xC7\x85" "emal \xCA\xB0" "a e\xCC\x81" "te ABC", {"Hello", "World", " XMLHttp", "Request", " \xC7\x85" "emal", " \xCA\xB0" "a", " e\xCC\x81" "te", " ABC"}},
    {"http://x.com/a/b a.//b\n/c", {"http", "://", "x", ".com", "/a", "/b", " a", ".//", "b", "\n", "/c"}},
    {"   leading", {"  ", " leading"}},
    {"trailing   ", {"trailing", "   "}},
    {"a  \t b", {"a", "  \t", " b"}},
    {"x \n \n  y", {"x", " \n \n", " ", " y"}},
    {"\t\tx", {"\t", "\tx"}},
    {"line1\r\nline2\r\n\r\n  \r\nend", {"line", "1", "\r\n", "line", "2", "\r\n\r\n  \r\n", "end"}},
    {" \xCC\x81" "abc !\xCC\x81" "a", {" \xCC\x81" "abc", " !\xCC\x81", "a"}},
    {"\tword $word \xE3\x80\x80" "word\nword", {"\tword", " $", "word", " ", "\xE3\x80\x80" "word", "\n", "word"}},
    {"\n\n", {"\n\n"}},
    {" ", {" "}},
    {"\xCC\x81" "AB !ABc !AB! \xE4\xB8\xAD" "A HTTPServer DON'T stop", {"\xCC\x81", "AB", " !", "ABc", " !", "AB", "!", " \xE4\xB8\xAD", "A", " HTTPServer", " DON'T", " stop"}},
    };
    return cases;
}

TEST(NamedSplitters, Gpt2CutsAsItsPattern) { expect_pieces(split_gpt2, shared_texts_gpt2()); }
TEST(NamedSplitters, Cl100kCutsAsItsPattern) { expect_pieces(split_cl100k, shared_texts_cl100k()); }
TEST(NamedSplitters, O200kCutsAsItsPattern) { expect_pieces(split_o200k, shared_texts_o200k()); }
// Llama 3's pattern cuts these as cl100k's does (none ends in whitespace
// with a line break in it).
TEST(NamedSplitters, Llama3CutsAsItsPattern) { expect_pieces(split_llama3, shared_texts_cl100k()); }

// Where Llama 3's pattern and cl100k's part: a run of whitespace that
// reaches the end of the text, which cl100k takes whole (\s++$) and Llama 3
// cuts after its last line break (\s*[\r\n]+), the rest \s+(?!\S); and
// where they agree though the patterns are spelled apart: the same runs
// before a word, punctuation or another character, and the contractions,
// whose letters fold case alike (U+017F for "s").
TEST(NamedSplitters, Llama3PartsFromCl100kOnlyAtWhitespaceThatEndsTheText) {
    struct Case {
        std::string_view text;
        std::vector<std::string> cl100k, llama3;
    };
    const std::vector<Case> cases{
        {"x  \n  ", {"x", "  \n  "}, {"x", "  \n", "  "}},
        {"x\n ", {"x", "\n "}, {"x", "\n", " "}},
        {"x\r\n\t", {"x", "\r\n\t"}, {"x", "\r\n", "\t"}},
        {"\n\n  \n \t", {"\n\n  \n \t"}, {"\n\n  \n", " \t"}},
        {"x.\n ", {"x", ".\n", " "}, {"x", ".\n", " "}},
        {"x\n\xC2\xA0", {"x", "\n\xC2\xA0"}, {"x", "\n", "\xC2\xA0"}},            // U+00A0
        {"x\n\xE3\x80\x80 ", {"x", "\n\xE3\x80\x80 "}, {"x", "\n", "\xE3\x80\x80 "}},  // U+3000
        {"x\n\xC2\x85", {"x", "\n\xC2\x85"}, {"x", "\n", "\xC2\x85"}},            // U+0085 is no line break
        // Whitespace at the end with no line break, or ending in one.
        {"x   ", {"x", "   "}, {"x", "   "}},
        {"x \t\n", {"x", " \t\n"}, {"x", " \t\n"}},
        {"\r\n", {"\r\n"}, {"\r\n"}},
        {" ", {" "}, {" "}},
        // Inside the text both cut alike.
        {"x  \n  y", {"x", "  \n", " ", " y"}, {"x", "  \n", " ", " y"}},
        {"x \n\n  .", {"x", " \n\n", " ", " ."}, {"x", " \n\n", " ", " ."}},
        {"x\n \xE4\xB8\xAD", {"x", "\n", " \xE4\xB8\xAD"}, {"x", "\n", " \xE4\xB8\xAD"}},
        {"x\t\t\xE2\x80\x94", {"x", "\t", "\t", "\xE2\x80\x94"}, {"x", "\t", "\t", "\xE2\x80\x94"}},
        // Contractions.
        {"I'LL we'Re it'\xC5\xBF x'K x'l x'lL", {"I", "'LL", " we", "'Re", " it", "'\xC5\xBF", " x", "'K", " x", "'l", " x", "'lL"},
         {"I", "'LL", " we", "'Re", " it", "'\xC5\xBF", " x", "'K", " x", "'l", " x", "'lL"}},
        {"x'VE'd'", {"x", "'VE", "'d", "'"}, {"x", "'VE", "'d", "'"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieces_of(c.text, whole_ends(split_cl100k, c.text)), c.cl100k) << "cl100k: \"" << c.text << "\"";
        EXPECT_EQ(pieces_of(c.text, whole_ends(split_llama3, c.text)), c.llama3) << "llama3: \"" << c.text << "\"";
    }
}

// Texts that meet every rule of the patterns: characters of each class and
// the ones the patterns name, in random order, and a few bytes that are no
// part of valid UTF-8 (each a piece of its own, the same however it comes).
std::vector<std::string> mixed_texts(bool with_invalid_bytes) {
    static const char* const palette[] = {
        "a",  "Z",  "s",  "S", "t", "l",  "L",  "v",  "e",  "r",  "d", "m", "0", "7", " ", " ", "\n",
        "\r", "\t", "'",  "'", "/", "!",  ".",  "\xC5\xBF", "\xCC\x81", "\xC7\x85", "\xCA\xB0",
        "\xE4\xB8\xAD", "\xC3\x89", "\xC3\xA9", "\xD9\xA3", "\xE2\x85\xA7", "\xC2\xA0", "\xE3\x80\x80",
        "\xC2\x85", "\xF0\x9F\x98\x80", "\x1F", "\xE1\xA0\x8E" /* U+180E, no \s here */,
    };
    static const char* const invalid[] = {"\xFF", "\x80", "\xE4\xB8", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
    std::mt19937 random(20240611);
    std::vector<std::string> texts;
    for (int n = 0; n < 300; ++n) {
        std::string text;
        const std::size_t length = random() % 24;
        for (std::size_t k = 0; k < length; ++k) {
            if (with_invalid_bytes && random() % 8 == 0) {
                text += invalid[random() % std::size(invalid)];
            } else {
                text += palette[random() % std::size(palette)];
            }
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(NamedSplitters, PiecesCoverTheTextAndNoneIsEmpty) {
    for (const NamedSplitter& splitter : splitters) {
        for (const std::string& text : mixed_texts(true)) {
            std::size_t start = 0;
            for (const std::size_t end : whole_ends(splitter.split, text)) {
                ASSERT_GT(end, start) << splitter.name;
                start = end;
            }
            EXPECT_EQ(start, text.size()) << splitter.name;
        }
    }
}

TEST(NamedSplitters, BatchesGiveThePiecesOfOneCall) {
    for (const NamedSplitter& splitter : splitters) {
        for (const std::string& text : mixed_texts(true)) {
            const std::vector<std::size_t> whole = whole_ends(splitter.split, text);
            for (const std::size_t batch : {1, 2, 5}) {
                std::vector<std::size_t> ends;
                std::size_t at = 0;
                while (at < text.size()) {
                    const std::size_t before = ends.size();
                    const std::size_t next = splitter.split(text, at, ends, batch, false);
                    ASSERT_EQ(ends.size() - before, std::min(batch, whole.size() - before)) << splitter.name;
                    ASSERT_EQ(next, ends.back()) << splitter.name;
                    at = next;
                }
                EXPECT_EQ(ends, whole) << splitter.name << " in batches of " << batch;
            }
            std::vector<std::size_t> none;
            EXPECT_EQ(splitter.split(text, 0, none, 0, false), 0u);
            EXPECT_TRUE(none.empty());
        }
    }
}

// With more to follow, a call stops before any piece later bytes could
// change; given the rest, it goes on to the pieces of one call.
TEST(NamedSplitters, StreamingWithACutAnywhereGivesThePiecesOfOneCall) {
    for (const NamedSplitter& splitter : splitters) {
        for (const std::string& text : mixed_texts(true)) {
            const std::vector<std::size_t> whole = whole_ends(splitter.split, text);
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                std::vector<std::size_t> ends;
                const std::size_t resume =
                    splitter.split(std::string_view(text).substr(0, cut), 0, ends, all_pieces, true);
                ASSERT_EQ(resume, ends.empty() ? 0 : ends.back());
                splitter.split(text, resume, ends, all_pieces, false);
                ASSERT_EQ(ends, whole) << splitter.name << " cut at " << cut << " of \"" << text << "\"";
            }
        }
    }
}

TEST(NamedSplitters, StreamingByteByByteGivesThePiecesOfOneCall) {
    for (const NamedSplitter& splitter : splitters) {
        for (const std::string& text : mixed_texts(true)) {
            std::vector<std::size_t> ends;
            std::size_t at = 0;
            for (std::size_t arrived = 1; arrived <= text.size(); ++arrived) {
                at = splitter.split(std::string_view(text).substr(0, arrived), at, ends, all_pieces, true);
            }
            splitter.split(text, at, ends, all_pieces, false);
            EXPECT_EQ(ends, whole_ends(splitter.split, text)) << splitter.name << " on \"" << text << "\"";
        }
    }
}

// What more bytes could change: a run that reaches the end, a contraction
// begun, whitespace at the end (\s++$, (?!\S)), a character cut short.
TEST(NamedSplitters, StreamingStopsBeforeWhatMoreBytesCouldChange) {
    struct Case {
        std::string_view text;
        std::size_t gpt2, cl100k, o200k, llama3;  // where each stops
    };
    const Case cases[] = {
        {"hello", 0, 0, 0, 0},
        {"hello ", 5, 5, 5, 5},
        {"it'", 2, 2, 0, 2},
        {"it'l", 2, 2, 0, 2},
        {"don't", 5, 5, 5, 5},  // a contraction ends itself
        {"a\n", 1, 1, 1, 1},
        {"a!", 1, 1, 1, 1},
        {"a!\n", 2, 1, 1, 1},  // cl100k, o200k and Llama 3 take line breaks after punctuation
        {"123", 0, 3, 3, 3},
        {"12", 0, 0, 0, 0},
        {"x \xE4\xB8", 1, 1, 1, 1},
        {"ab\xE4\xB8\xAD!", 5, 5, 5, 5},
        {"a\n \n ", 1, 1, 1, 1},  // a line break may still come after the spaces
    };
    for (const Case& c : cases) {
        const std::size_t want[] = {c.gpt2, c.cl100k, c.o200k, c.llama3};
        for (std::size_t k = 0; k < std::size(splitters); ++k) {
            std::vector<std::size_t> ends;
            EXPECT_EQ(splitters[k].split(c.text, 0, ends, all_pieces, true), want[k])
                << splitters[k].name << " on \"" << c.text << "\"";
        }
    }
}

TEST(NamedSplitters, SafeCutsAreWhereTheRuleSays) {
    struct Case {
        std::string_view text;
        std::size_t at;
        bool safe;
    };
    const Case cases[] = {
        {"one\ntwo", 4, true},      // before a letter after "\n" after a letter
        {"one.\n(two)", 5, true},   // punctuation on both sides
        {"one \ntwo", 5, false},    // GPT-2 cuts " " and "\n", but " \n" at the end is one piece
        {"one\xC2\xA0\ntwo", 6, false},  // U+00A0 is whitespace too
        {"one\xE4\xB8\xAD\ntwo", 7, true},
        {"one.\n/two", 5, false},   // cl100k and o200k take "/" after punctuation and line breaks
        {"one\n two", 4, false},
        {"one\n\ntwo", 5, false},
        {"one\r\ntwo", 3, true},    // before the line break after a letter
        {"one2\ntwo", 4, true},
        {"one!\ntwo", 4, false},    // "!\n" is one piece
        {"one\r\ntwo", 4, false},
        {"one\r\ntwo", 5, false},
        {"\ntwo", 1, false},         // nothing to see before the line break
        {"one\ntwo", 0, false},
        {"one\ntwo", 7, false},
        {"one\n\xC3\xA9", 4, false},  // only ASCII after the line break
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_named_pattern_safe_cut(c.text, c.at), c.safe) << "\"" << c.text << "\" at " << c.at;
    }
}

// At every place is_named_pattern_safe_cut allows, the two sides split on
// their own give the pieces of the whole, under each pattern.
TEST(NamedSplitters, SafeCutsSplitAsTheWhole) {
    std::size_t safe_cuts = 0;
    for (const std::string& text : mixed_texts(true)) {
        for (std::size_t at = 0; at <= text.size(); ++at) {
            if (!is_named_pattern_safe_cut(text, at)) continue;
            ++safe_cuts;
            for (const NamedSplitter& splitter : splitters) {
                std::vector<std::size_t> halves = whole_ends(splitter.split, std::string_view(text).substr(0, at));
                for (const std::size_t end : whole_ends(splitter.split, std::string_view(text).substr(at))) {
                    halves.push_back(at + end);
                }
                EXPECT_EQ(halves, whole_ends(splitter.split, text)) << splitter.name << " cut at " << at;
            }
        }
    }
    EXPECT_GT(safe_cuts, 20u);  // the texts do meet the rule
}

}  // namespace
}  // namespace Tokfen
