#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Tokfen {

// Hashes for the tables whose keys come from a corpus or a text: words,
// pieces, token pairs. They are keyed by a secret drawn once per process from
// the system's random source, so no input can be prepared in advance whose
// keys all land in the same place of a table. Nothing that depends on a hash
// value may decide a result: tables keep their own order.
struct HashKey {
    std::uint64_t first;
    std::uint64_t second;
};

// The key of this process, drawn on first use.
const HashKey& process_hash_key();

// The high and low halves of a 64 x 64-bit product folded together: every
// input bit reaches every output bit, and with one factor unknown the result
// cannot be steered.
inline std::uint64_t folded_multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
    // The same product from 32-bit halves, for compilers without 128-bit integers.
    const std::uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    const std::uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low, low_high = a_low * b_high;
    const std::uint64_t high_low = a_high * b_low, high_high = a_high * b_high;
    const std::uint64_t middle = (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
    const std::uint64_t low = (middle << 32) | (low_low & 0xFFFFFFFFu);
    const std::uint64_t high = high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
    return low ^ high;
#endif
}

// Up to eight bytes as one integer, the first byte lowest, zero above the
// last: equal byte strings of equal length give equal integers. It reads only
// the bytes given, with at most three loads and no loop.
inline std::uint64_t short_bytes_as_integer(const char* data, std::size_t size) {
    if (size >= 4) {
        // Two four-byte loads that overlap where fewer than eight bytes are
        // given: the shared bytes land on the same places in both.
        std::uint32_t front, back;
        std::memcpy(&front, data, 4);
        std::memcpy(&back, data + size - 4, 4);
        return front | (std::uint64_t{back} << (8 * (size - 4)));
    }
    if (size == 0) return 0;
    // One to three bytes: first, middle and last, which cover them all.
    const auto byte = [data](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(data[at])}; };
    return byte(0) | (byte(size / 2) << (8 * (size / 2))) | (byte(size - 1) << (8 * (size - 1)));
}

// The hash of up to sixteen bytes given as two integers, their first eight
// and the rest, each as short_bytes_as_integer makes them (the rest is 0 for
// eight bytes or fewer).
inline std::uint64_t keyed_hash_short(std::uint64_t first_eight, std::uint64_t next_eight, std::size_t size,
                                      const HashKey& key) {
    constexpr std::uint64_t spread = 0x452821E638D01377ull;  // digits of pi
    return folded_multiply(folded_multiply(first_eight ^ key.first, next_eight ^ key.second ^ (size * spread)) ^ spread,
                           key.second);
}

// More than sixteen bytes.
std::uint64_t keyed_hash_long(std::string_view bytes, const HashKey& key);

// Keys of up to sixteen bytes (most words and pieces) take the inline path.
inline std::uint64_t keyed_hash(std::string_view bytes, const HashKey& key) {
    const std::size_t size = bytes.size();
    if (size > 16) return keyed_hash_long(bytes, key);
    const std::uint64_t first_eight = short_bytes_as_integer(bytes.data(), size < 8 ? size : 8);
    const std::uint64_t next_eight = size > 8 ? short_bytes_as_integer(bytes.data() + 8, size - 8) : 0;
    return keyed_hash_short(first_eight, next_eight, size, key);
}

inline std::uint64_t keyed_hash(std::uint64_t value, const HashKey& key) {
    return folded_multiply(value ^ key.first, key.second);
}

// The open-addressed tables start probing at a hash's high bits, so hashes
// that share their low bits still start apart: this is the shift that keeps
// as many high bits as a table of `slot_count` slots (a power of two) needs.
inline unsigned high_bits_shift(std::size_t slot_count) {
    unsigned shift = 64;
    for (; slot_count > 1; slot_count /= 2) --shift;
    return shift;
}

// The same for a table of any number of slots: the hash's high bits scaled
// to [0, slot_count) by one multiplication, so that a table whose size is
// known is sized to what it holds rather than to a power of two.
inline std::size_t scaled_index(std::uint64_t hash, std::size_t slot_count) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::size_t>((static_cast<Wide>(hash) * slot_count) >> 64);
}

// For std::unordered_map and the like.
struct KeyedIntegerHash {
    std::size_t operator()(std::uint64_t value) const { return keyed_hash(value, process_hash_key()); }
};

}  // namespace Tokfen
