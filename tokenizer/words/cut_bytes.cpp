#include "tokenizer/words/cut_bytes.hpp"

#include <array>

#include "tokenizer/words/word_splitter.hpp"

#include "tokenizer/platform/cpu_features.hpp"

namespace Tokfen {

namespace {

constexpr std::array<bool, 256> make_cut_table() {
    std::array<bool, 256> table{};
    table[' '] = true;
    table[0] = true;
    for (std::uint8_t byte : word_delimiters) table[byte] = true;
    for (int byte = 0x80; byte < 256; ++byte) table[byte] = utf8_sequence_length(static_cast<std::uint8_t>(byte)) >= 2;
    return table;
}

constexpr std::array<bool, 256> cut_table = make_cut_table();

ByteMarks mark_block_portable(const unsigned char* data, std::size_t size) {
    ByteMarks marks{0, 0, 0};
    for (std::size_t k = 0; k < size; ++k) {
        marks.cuts |= std::uint64_t{cut_table[data[k]]} << k;
        marks.delimiters |= std::uint64_t{word_delimiter_table[data[k]]} << k;
        marks.high |= std::uint64_t{data[k] >= 0x80} << k;
    }
    return marks;
}

#if TOKFEN_HAVE_AVX2_KERNEL

// The cut table as two 16-entry nibble tables for a byte shuffle: the high
// nibble picks a row (one bit per row), the low nibble the set of rows in
// which it is a cut byte; the byte is one when the two share a bit. The
// tables are built from cut_table itself, which needs at most eight distinct
// rows; rows with no cut byte get no bit.
struct NibbleTables {
    std::array<std::uint8_t, 16> high{};
    std::array<std::uint8_t, 16> low{};
    bool valid = true;
};

NibbleTables make_nibble_tables() {
    NibbleTables tables;
    std::array<std::uint16_t, 16> row_sets{};  // per high nibble, the low nibbles that cut
    for (int byte = 0; byte < 256; ++byte) {
        if (cut_table[byte]) row_sets[byte >> 4] |= static_cast<std::uint16_t>(1u << (byte & 15));
    }
    std::array<std::uint16_t, 8> distinct{};
    int used = 0;
    for (int high = 0; high < 16; ++high) {
        if (row_sets[high] == 0) continue;
        int bit = 0;
        while (bit < used && distinct[bit] != row_sets[high]) ++bit;
        if (bit == used) {
            if (used == 8) {
                tables.valid = false;
                return tables;
            }
            distinct[used++] = row_sets[high];
        }
        tables.high[high] = static_cast<std::uint8_t>(1u << bit);
    }
    for (int bit = 0; bit < used; ++bit) {
        for (int low = 0; low < 16; ++low) {
            if (distinct[bit] & (1u << low)) tables.low[low] |= static_cast<std::uint8_t>(1u << bit);
        }
    }
    return tables;
}

const NibbleTables nibble_tables = make_nibble_tables();

TOKFEN_TARGET_AVX2 void mark_bytes_avx2(const unsigned char* data, std::size_t size, ByteMarks* marks) {
    const __m256i high_table = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibble_tables.high.data())));
    const __m256i low_table = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibble_tables.low.data())));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i space = _mm256_set1_epi8(' ');
    std::size_t at = 0;
    for (; at + 64 <= size; at += 64) {
        std::uint64_t cuts[2], others[2], high[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32 * half));
            const __m256i rows =
                _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
            const __m256i sets = _mm256_shuffle_epi8(low_table, _mm256_and_si256(bytes, nibble));
            const __m256i miss = _mm256_cmpeq_epi8(_mm256_and_si256(rows, sets), zero);
            // Cut bytes that are not delimiters: spaces, NULs and lead bytes.
            const __m256i not_delimiter = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi8(bytes, space), _mm256_cmpeq_epi8(bytes, zero)),
                _mm256_cmpgt_epi8(zero, bytes));
            cuts[half] = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(miss));
            others[half] = static_cast<std::uint32_t>(_mm256_movemask_epi8(not_delimiter));
            high[half] = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
        }
        const std::uint64_t all_cuts = cuts[0] | (cuts[1] << 32);
        marks[at / 64] = {all_cuts, all_cuts & ~(others[0] | (others[1] << 32)), high[0] | (high[1] << 32)};
    }
    if (at < size) marks[at / 64] = mark_block_portable(data + at, size - at);
}

// The nibble tables hold the cut bytes only when the delimiters fit them.
bool use_avx2() { return nibble_tables.valid && platform::has_avx2(); }

#endif

}  // namespace

bool is_cut_byte(std::uint8_t byte) { return cut_table[byte]; }

void mark_bytes(const char* data, std::size_t size, ByteMarks* marks) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
#if TOKFEN_HAVE_AVX2_KERNEL
    if (use_avx2()) {
        mark_bytes_avx2(bytes, size, marks);
        return;
    }
#endif
    mark_bytes_portable(data, size, marks);
}

void mark_bytes_portable(const char* data, std::size_t size, ByteMarks* marks) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (std::size_t at = 0; at < size; at += 64) {
        marks[at / 64] = mark_block_portable(bytes + at, size - at < 64 ? size - at : 64);
    }
}

}  // namespace Tokfen
