// The block splitters against the per-character ones they fall back on:
// every kernel classifies every byte as the generated tables do, and cuts
// the pieces the reference cuts on texts built to put the patterns' hard
// places where blocks and windows meet, and on random texts; in one call,
// in batches that stop mid-block, and streamed with more to follow.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/splitting/ascii_block_masks.hpp"
#include "tokenizer/splitting/ascii_window.hpp"
#include "tokenizer/splitting/block_splitters.hpp"
#include "tokenizer/splitting/character_classes.hpp"
#include "tokenizer/splitting/named_splitters.hpp"

namespace Tokfen {
namespace {

using Reference = std::size_t (*)(std::string_view, std::size_t, std::vector<std::size_t>&, std::size_t, bool);
using ByBlocks = std::size_t (*)(std::string_view, std::size_t, std::vector<std::size_t>&, std::size_t, bool,
                                 BlockKernel);

struct Rule {
    const char* name;
    Reference reference;
    ByBlocks by_blocks;
};

const Rule rules[] = {
    {"gpt2", split_gpt2_by_character, split_gpt2_by_blocks},
    {"cl100k", split_cl100k_by_character, split_cl100k_by_blocks},
    {"o200k", split_o200k_by_character, split_o200k_by_blocks},
    {"llama3", split_llama3_by_character, split_llama3_by_blocks},
};

constexpr std::size_t all_pieces = static_cast<std::size_t>(-1);

const char* kernel_name(BlockKernel kernel) {
    switch (kernel) {
        case BlockKernel::portable:
            return "portable";
        case BlockKernel::sse2:
            return "sse2";
        case BlockKernel::avx2:
            return "avx2";
    }
    return "?";
}

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// Cuts `text` in one call, in batches of `batch` pieces, and streamed: the
// bytes up to `cut` with more to follow, then the whole; each way must give
// the reference's pieces of the whole text.
void expect_as_reference(std::string_view text, std::size_t batch, std::size_t cut) {
    for (const Rule& rule : rules) {
        std::vector<std::size_t> expected;
        rule.reference(text, 0, expected, all_pieces, false);
        // The reference stopping where more may follow, for the streamed cut.
        std::vector<std::size_t> expected_prefix;
        const std::string_view prefix = text.substr(0, cut);
        const std::size_t expected_rest = rule.reference(prefix, 0, expected_prefix, all_pieces, true);
        for (const BlockKernel kernel : runnable_block_kernels()) {
            SCOPED_TRACE(std::string(rule.name) + ", " + kernel_name(kernel) + ": \"" + printable(text) + "\"");
            std::vector<std::size_t> whole;
            EXPECT_EQ(rule.by_blocks(text, 0, whole, all_pieces, false, kernel), text.size());
            EXPECT_EQ(whole, expected);

            std::vector<std::size_t> batched;
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t before = batched.size();
                at = rule.by_blocks(text, at, batched, batch, false, kernel);
                ASSERT_EQ(batched.size() - before, std::min(batch, expected.size() - before));
            }
            EXPECT_EQ(batched, expected);

            std::vector<std::size_t> streamed;
            const std::size_t rest = rule.by_blocks(prefix, 0, streamed, all_pieces, true, kernel);
            EXPECT_EQ(rest, expected_rest) << "cut at " << cut;
            EXPECT_EQ(streamed, expected_prefix) << "cut at " << cut;
            rule.by_blocks(text, rest, streamed, all_pieces, false, kernel);
            EXPECT_EQ(streamed, expected) << "cut at " << cut;
        }
    }
}

TEST(BlockClassifiers, EveryKernelClassifiesEveryByteAsTheTables) {
    // Each byte value at every place of a block, and the padding after a
    // block cut short.
    std::string bytes(256 + 64, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7 % 256);
    for (std::size_t offset = 0; offset < 64; ++offset) {
        for (std::size_t size = 0; size + offset <= bytes.size(); size += 61) {
            std::vector<AsciiBlockMasks> expected(size / 64 + 1), found(size / 64 + 1);
            classify_ascii_blocks(bytes.data() + offset, size, expected, BlockKernel::portable);
            for (std::size_t k = 0; k < expected.size() * 64; ++k) {
                const std::uint64_t bit = std::uint64_t{1} << (k % 64);
                const AsciiBlockMasks& m = expected[k / 64];
                if (k >= size) {
                    ASSERT_EQ((m.stop & bit), bit);
                    continue;
                }
                const auto byte = static_cast<std::uint8_t>(bytes[offset + k]);
                const std::uint8_t c = byte < 0x80 ? ascii_character_classes[byte] : 0;
                ASSERT_EQ((m.stop & bit) != 0, byte >= 0x80);
                ASSERT_EQ((m.upper & bit) != 0, (c & character_class::letter) && (c & character_class::upper));
                ASSERT_EQ((m.lower & bit) != 0, (c & character_class::letter) && (c & character_class::lower));
                ASSERT_EQ((m.digit & bit) != 0, (c & character_class::number) != 0);
                ASSERT_EQ((m.space & bit) != 0, (c & character_class::space) != 0);
                ASSERT_EQ((m.newline & bit) != 0, (c & character_class::newline) != 0);
                ASSERT_EQ((m.slash & bit) != 0, byte == '/');
                ASSERT_EQ((m.other() & bit) != 0, (c & character_class::other) != 0);
            }
            for (const BlockKernel kernel : runnable_block_kernels()) {
                classify_ascii_blocks(bytes.data() + offset, size, found, kernel);
                for (std::size_t b = 0; b < found.size(); ++b) {
                    SCOPED_TRACE(kernel_name(kernel));
                    EXPECT_EQ(found[b].upper, expected[b].upper);
                    EXPECT_EQ(found[b].lower, expected[b].lower);
                    EXPECT_EQ(found[b].digit, expected[b].digit);
                    EXPECT_EQ(found[b].space, expected[b].space);
                    EXPECT_EQ(found[b].newline, expected[b].newline);
                    EXPECT_EQ(found[b].slash, expected[b].slash);
                    EXPECT_EQ(found[b].stop, expected[b].stop);
                }
            }
        }
    }
}

// The places the lexers decide on, each put across a 64-byte block and
// across the end of the window, after a filler of each kind.
TEST(BlockSplitters, CutAsTheReferenceWhereBlocksAndWindowsMeet) {
    const std::vector<std::string_view> hard_places{
        "don't", "it'S", "I'M", "we'LL", "they'Ve", "x're", "'ll", "''s", "'\xC5\xBF", "x'\xC5\xBF", "it'",
        "12345", "1234567890", "1", "12", "a1234b", "\r\n", "x\r\ny", " \r\n  z", "   \n", "\n\n\n \t x",
        "a  b", "a \t\x0B\x0C b", "ABCdef", "HTTPServer", "ABC'S", "aB", "Ab'd", " ABC", "!ABC", "\tabc",
        "!!\r\n/x", "//\n/", "... !!", " !", "x /\r\n", " 1", "  1", "\x01\x1F\x7F",
        "h\xC3\xA9llo", "\xE4\xB8\xAD\xE6\x96\x87 abc", " \xD0\xBC\xD0\xB8\xD1\x80", "a\xC2\xA0" "b",
        "x\xE3\x80\x80y", "\xCC\x81" "abc", "\xFF", "ab\xFFz", "\xC3", "'\xC3", "1\xD9\xA3",
    };
    const std::vector<std::string_view> fillers{"x", " ", "1", "!", "\n", "xY"};
    const std::vector<std::string_view> endings{"", "   ", " ", "\n", "abc", "'"};
    std::size_t batch = 1;
    for (const std::string_view place : hard_places) {
        for (const std::string_view filler : fillers) {
            for (const std::size_t before : {58u, 61u, 62u, 63u, 64u, 1019u, 1022u, 1023u, 1024u}) {
                std::string text;
                while (text.size() < before) text += filler;
                text.resize(before);
                text += place;
                text += endings[(before + batch) % endings.size()];
                expect_as_reference(text, batch, (before * 7 + batch) % (text.size() + 1));
                batch = batch % 5 + 1;
            }
        }
    }
}

// Hostile shapes: long runs of one class that cross many blocks and
// windows, with no cut or with a cut only at the end.
TEST(BlockSplitters, CutLongRunsAsTheReference) {
    for (const std::string_view unit : {"a", "A", "7", " ", "\n", "!", "\r\n", " a", "aA", "a'", "\t"}) {
        std::string text;
        while (text.size() < 3000) text += unit;
        expect_as_reference(text, 4096, text.size() / 2);
        expect_as_reference(text + "x", 3, 1025);
        expect_as_reference(text + "\xE4\xB8\xAD", 7, text.size() - 1);
    }
}

// Random texts over characters the patterns treat apart, in runs, so that
// runs cross blocks; a few invalid bytes.
TEST(BlockSplitters, CutRandomTextsAsTheReference) {
    const std::vector<std::string_view> palette{
        "a", "b", "Z", "s", "S", "t", "l", "L", "v", "e", "r", "R", "d", "m", "0", "7", " ", " ", "\n", "\r",
        "\t", "'", "/", "!", ".", "\xC5\xBF", "\xCC\x81", "\xC7\x85", "\xCA\xB0", "\xE4\xB8\xAD", "\xC3\x89",
        "\xC3\xA9", "\xD9\xA3", "\xE2\x85\xA7", "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85", "\xF0\x9F\x98\x80",
        "\x1F", "\xFF",
    };
    std::mt19937 random(20260118);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t length = random() % 700;
        // Mostly ASCII, as the texts the lexers are for; the last rounds
        // mostly not.
        const unsigned ascii_share = round < 200 ? 95 : 40;
        while (text.size() < length) {
            std::string_view c = palette[random() % 25];
            if (random() % 100 >= ascii_share) c = palette[25 + random() % (palette.size() - 25)];
            const std::size_t repeat = random() % 4 == 0 ? random() % 80 : 1;
            for (std::size_t k = 0; k < repeat; ++k) text += c;
        }
        expect_as_reference(text, 1 + random() % 9, random() % (text.size() + 1));
    }
}

}  // namespace
}  // namespace Tokfen
