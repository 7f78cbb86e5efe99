#pragma once

#include <cstddef>
#include <cstdint>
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

std::uint64_t keyed_hash(std::string_view bytes, const HashKey& key);

inline std::uint64_t keyed_hash(std::uint64_t value, const HashKey& key) {
    return folded_multiply(value ^ key.first, key.second);
}

// For std::unordered_map and the like.
struct KeyedBytesHash {
    std::size_t operator()(std::string_view bytes) const { return keyed_hash(bytes, process_hash_key()); }
};
struct KeyedIntegerHash {
    std::size_t operator()(std::uint64_t value) const { return keyed_hash(value, process_hash_key()); }
};

}  // namespace Tokfen
