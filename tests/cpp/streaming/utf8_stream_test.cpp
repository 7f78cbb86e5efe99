/*
 * Feeds valid, broken and random byte strings to Utf8Stream and compares the text it appends with
 * expected strings. The hand-made table fixes what one write followed by finish gives. That
 * one-write result then serves as the reference for the same bytes cut into pieces, exhaustively
 * for short strings and at random for long ones. Two further tests look between the calls: at what
 * write holds back before finish, and at whether finish leaves the stream ready for a new text.
 * The random seeds are constants, so a failing run repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cpp/support/random_bytes.hpp"
#include "tokenizer/streaming/utf8_stream.hpp"

namespace Tokfen {
namespace {

using namespace std::literals;

// The reference result for the piecewise tests. finish is needed because write holds back a
// sequence that may still complete: for "\xC2" write appends nothing, and finish appends EF BF BD.
std::string whole(std::string_view bytes) {
    Utf8Stream stream;
    std::string text;
    stream.write(bytes, text);
    stream.finish(text);
    return text;
}

// The text of `bytes` written in the pieces that `cuts` marks: bit k set
// cuts after byte k.
std::string in_pieces(std::string_view bytes, unsigned long cuts) {
    // Bits 0 to size - 2 matter, one for each gap between bytes. For "abc" with cuts = 2, bit 1 is
    // set, so the writes are "ab" and then "c".
    Utf8Stream stream;
    std::string text;
    std::size_t start = 0;
    // Written as k + 1 < size because size - 1 would wrap around for empty input.
    for (std::size_t k = 0; k + 1 < bytes.size(); ++k) {
        if ((cuts >> k) & 1) {
            stream.write(bytes.substr(start, k + 1 - start), text);
            start = k + 1;
        }
    }
    // The rest after the last cut. It holds at least one byte unless the whole input is empty, and
    // then this is a single empty write.
    stream.write(bytes.substr(start), text);
    stream.finish(text);
    return text;
}

struct Case {
    // A view built from a plain literal ends at the first NUL, so the case that contains NUL needs
    // the sv suffix. Literals are split before letters such as A or b because a hex escape would
    // otherwise take them in as further digits.
    std::string_view bytes;
    std::string_view text;  // as CPython's bytes.decode("utf-8", errors="replace") gives it
    const char* what;
};

// The expected texts are CPython's.
const std::vector<Case> cases{
    {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "overlong slash, two bytes"},
    {"\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD", "overlong, C1 lead"},
    {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "overlong slash, three bytes"},
    {"\xE0\x9F\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "overlong, E0 then below A0"},
    {"\xF0\x80\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "overlong slash, four bytes"},
    {"\xF0\x8F\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "overlong, F0 then below 90"},
    {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "high surrogate"},
    {"\xED\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "low surrogate"},
    {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "past U+10FFFF"},
    {"\xF5\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "F5 lead"},
    {"\xF8\x88\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "five-byte form"},
    {"\xFE\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD", "FE and FF"},
    {"\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD", "lone continuations"},
    {"\xE2\x82" "A", "\xEF\xBF\xBD" "A", "truncated three bytes, then ASCII"},
    {"\xF0\x9F\x98" "A", "\xEF\xBF\xBD" "A", "truncated four bytes, then ASCII"},
    {"\xF0\x9F\x98", "\xEF\xBF\xBD", "truncated four bytes at the end"},
    {"\xC2", "\xEF\xBF\xBD", "lead at the end"},
    {"\xE2\x82\xE2\x82\xAC", "\xEF\xBF\xBD\xE2\x82\xAC", "truncated, then a whole euro sign"},
    {"\xC2\xC2\x80", "\xEF\xBF\xBD\xC2\x80", "lead broken by a lead that completes"},
    {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
     "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d",
     "Unicode's example of maximal subparts"},
    {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80", "U+D7FF and U+E000 around the surrogates"},
    {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "the boundaries of each length"},
    {"\x00\x7F"sv, "\x00\x7F"sv, "NUL and DEL"},
    {"", "", "nothing"},
};

TEST(Utf8Stream, ReplacesEachMaximalInvalidSubpartAsPythonDoes) {
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label tells
    // which case failed.
    for (const Case& c : cases) EXPECT_EQ(whole(c.bytes), c.text) << c.what;
}

TEST(Utf8Stream, EveryCutIntoPiecesGivesTheWholeText) {
    std::vector<std::string> texts;
    for (const Case& c : cases) texts.emplace_back(c.bytes);
    // Exactly 18 bytes, the longest input the size check below admits. It mixes sequences of one
    // to four bytes and ends in a truncated one, so finish has work to do as well.
    texts.emplace_back("h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80!\xF0\x9F\x98");
    // Truncated sequences run straight into new leads. E0 A0 is cut short by another E0, which
    // completes, while ED A0 and F4 90 have a second byte that can never follow their lead and so
    // give two replacements each.
    texts.emplace_back("\xE0\xA0\xE0\xA0\x80\xED\x9F\xED\xA0\xF4\x8F\xBF\xF4\x90");
    std::mt19937 random(11);
    for (int k = 0; k < 20; ++k) texts.push_back(random_bytes(12, random));
    for (const std::string& bytes : texts) {
        // Each further byte doubles the number of cut patterns, so a long string added to the list
        // would make the loop below impractically slow.
        ASSERT_LE(bytes.size(), 18u);  // 2^17 cuts at most
        const std::string expected = whole(bytes);
        // n bytes have n - 1 gaps and so 2^(n-1) patterns, 4 for three bytes. Empty input is set
        // apart because size - 1 would wrap into an invalid shift; its one pattern still exercises
        // an empty write.
        const unsigned long cut_total = bytes.empty() ? 1 : 1ul << (bytes.size() - 1);
        for (unsigned long cuts = 0; cuts < cut_total; ++cuts) {
            // ASSERT stops at the first bad pattern, as one defect could otherwise report
            // thousands of them.
            ASSERT_EQ(in_pieces(bytes, cuts), expected) << "cuts " << cuts;
        }
    }
}

TEST(Utf8Stream, HoldsOnlyWhatCanStillBecomeACharacter) {
    struct Held {
        std::string_view bytes;
        std::string_view text;  // given at once
        std::string_view held;
    };
    // In the first six rows the held bytes are a valid start of a character. In the rows with
    // nothing held the last byte has already settled the matter: after F4, 8F can still lead to a
    // character but 90 cannot, so F4 90 is replaced at once.
    const std::vector<Held> held_cases{
        {"\xC2", "", "\xC2"},
        {"\xE0\xA0", "", "\xE0\xA0"},
        {"\xED\x9F", "", "\xED\x9F"},
        {"\xF0\x90", "", "\xF0\x90"},
        {"\xF4\x8F\xBF", "", "\xF4\x8F\xBF"},
        {"a\xF1\x80\x80", "a", "\xF1\x80\x80"},
        {"\xC0", "\xEF\xBF\xBD", ""},
        {"\xF5", "\xEF\xBF\xBD", ""},
        {"\xFF", "\xEF\xBF\xBD", ""},
        {"\x80", "\xEF\xBF\xBD", ""},
        {"\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        {"\xED\xA0", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        {"\xF0\x8F", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        {"\xF4\x90", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        {"\xF0\x9F\x98" "A", "\xEF\xBF\xBD" "A", ""},
        {"\xE2\x82\xC2", "\xEF\xBF\xBD", "\xC2"},
    };
    for (const Held& c : held_cases) {
        // Whole and a byte at a time alike.
        for (const bool bytewise : {false, true}) {
            // A fresh stream for each mode, and no finish in this test, since finish would turn
            // the held bytes into a replacement.
            Utf8Stream stream;
            std::string text;
            if (bytewise) {
                // The length is given explicitly because a lone char has no terminator.
                for (const char byte : c.bytes) stream.write(std::string_view(&byte, 1), text);
            } else {
                stream.write(c.bytes, text);
            }
            EXPECT_EQ(text, c.text) << c.bytes;
            const std::span<const std::uint8_t> held = stream.held();
            // The held bytes are unsigned, so they are viewed as char to compare with the expected
            // view by content.
            EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(held.data()), held.size()), c.held) << c.bytes;
        }
    }
}

TEST(Utf8Stream, FinishEndsOneTextAndTheNextStartsAfresh) {
    Utf8Stream stream;
    std::string text;
    // E2 82 is the start of a three-byte sequence. If finish left it in the stream, the AC written
    // next would complete a euro sign.
    stream.write("\xE2\x82"sv, text);
    stream.finish(text);
    EXPECT_EQ(text, "\xEF\xBF\xBD");
    // The continuation byte after the finish belongs to no sequence.
    stream.write("\xAC" "a"sv, text);
    stream.finish(text);
    stream.finish(text);  // nothing held: nothing more
    // text was never cleared, so it shows the output of all calls: one replacement from the first
    // finish, one for the lone AC, then the a.
    EXPECT_EQ(text, "\xEF\xBF\xBD\xEF\xBF\xBD" "a");
}

TEST(Utf8Stream, LongRandomBytesInRandomPiecesGiveTheWholeText) {
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        // Half the rounds mostly valid text, so held characters complete.
        std::string bytes;
        if (round % 2 == 0) {
            bytes = random_bytes(4000, random);
        } else {
            const std::string_view pieces[] = {"a", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                                               "\xED\x9F\xBF"};
            while (bytes.size() < 4000) bytes += pieces[random() % std::size(pieces)];
            // Puts one arbitrary byte at a random place, often inside a multi-byte character, so
            // that a long valid run usually contains an error to recover from.
            bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
        }
        Utf8Stream stream;
        std::string text;
        std::size_t at = 0;
        while (at < bytes.size()) {
            // Sizes run from 0 to 6, so empty writes occur and characters of up to four bytes are
            // split in various ways. The minimum keeps the position from passing the end.
            const std::size_t size = std::min<std::size_t>(random() % 7, bytes.size() - at);
            stream.write(std::string_view(bytes).substr(at, size), text);
            at += size;
        }
        stream.finish(text);
        EXPECT_EQ(text, whole(bytes));
    }
}

}  // namespace
}  // namespace Tokfen
