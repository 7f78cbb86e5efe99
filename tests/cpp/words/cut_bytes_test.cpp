// The processor-specific kernel is checked against the plain definitions it
// stands for, at every alignment and at the ends of its blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/cpp/support/random_bytes.hpp"
#include "tokenizer/words/cut_bytes.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

// Byte k belongs to bit k % 64 of block k / 64, so byte 65 is bit 1 of block 1. The sizes sit on
// both sides of the block edges.
TEST(ByteMarks, BothKernelsMarkExactlyTheCutBytesDelimitersAndHighBytes) {
    std::mt19937 random(7);
    for (std::size_t size : {0u, 1u, 31u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u}) {
        for (std::size_t offset = 0; offset < 3; ++offset) {  // unaligned starts too
            const std::string buffer = random_bytes(size + offset, random);
            const char* data = buffer.data() + offset;
            // One block more than the rounded-up count: size 65 gives 3 blocks, and size 0 still
            // gives one, so data() points at a real element.
            std::vector<ByteMarks> fast((size + 63) / 64 + 1), portable((size + 63) / 64 + 1);
            mark_bytes(data, size, fast.data());
            mark_bytes_portable(data, size, portable.data());
            for (std::size_t k = 0; k < size; ++k) {
                const auto byte = static_cast<std::uint8_t>(data[k]);
                // Each kernel is held to the per-byte definitions, not to the other, so a mistake
                // both share would still show.
                for (const auto* marks : {&fast, &portable}) {
                    const ByteMarks& block = (*marks)[k / 64];
                    const std::uint64_t bit = std::uint64_t{1} << (k % 64);
                    ASSERT_EQ((block.cuts & bit) != 0, is_cut_byte(byte)) << size << " " << k;
                    ASSERT_EQ((block.delimiters & bit) != 0, is_word_delimiter(byte)) << size << " " << k;
                    ASSERT_EQ((block.high & bit) != 0, byte >= 0x80) << size << " " << k;
                }
            }
            for (std::size_t block = 0; block < (size + 63) / 64; ++block) {
                const std::size_t valid = std::min<std::size_t>(64, size - 64 * block);
                // Bits of the last block that stand for no byte: size 65 leaves valid = 1 in block
                // 1, so bits 1 to 63 must be clear. A full block is handled apart because shifting
                // a 64-bit value by 64 is undefined.
                const std::uint64_t past_end = valid == 64 ? 0 : ~((std::uint64_t{1} << valid) - 1);
                EXPECT_EQ(fast[block].cuts & past_end, 0u);
                EXPECT_EQ(fast[block].delimiters & past_end, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace Tokfen
