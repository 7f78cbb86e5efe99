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

// The hash of at most eight bytes, given as short_bytes_as_integer makes them.
inline std::uint64_t keyed_hash_short(std::uint64_t bytes, std::size_t size, const HashKey& key) {
    constexpr std::uint64_t spread = 0x452821E638D01377ull;  // more digits of pi
    return folded_multiply(folded_multiply(bytes ^ key.first, (size * spread) ^ key.second) ^ spread, key.second);
}

namespace hash_detail {
// Odd constants with well-mixed bits (digits of pi), to spread lengths and blocks.
inline constexpr std::uint64_t spread_a = 0x243F6A8885A308D3ull;
inline constexpr std::uint64_t spread_b = 0x13198A2E03707345ull;

inline std::uint64_t load8(const char* at) {
    std::uint64_t block;
    std::memcpy(&block, at, 8);
    return block;
}

// The last step of every hash of nine bytes or more: the last sixteen bytes
// (of nine to sixteen, the first and last eight), which may overlap bytes
// already taken, folded into `state`.
inline std::uint64_t finish_long(std::uint64_t low, std::uint64_t high, std::uint64_t state, const HashKey& key) {
    state = folded_multiply(low ^ key.second, high ^ state);
    return folded_multiply(state ^ spread_b, key.second);
}
}  // namespace hash_detail

// Nine bytes or more.
std::uint64_t keyed_hash_long(std::string_view bytes, const HashKey& key);

// Keys of up to sixteen bytes (most words and pieces) take inline paths,
// which give the same hashes as keyed_hash_long and keyed_hash_short.
inline std::uint64_t keyed_hash(std::string_view bytes, const HashKey& key) {
    if (bytes.size() <= 8) return keyed_hash_short(short_bytes_as_integer(bytes.data(), bytes.size()), bytes.size(), key);
    if (bytes.size() <= 16) {
        using namespace hash_detail;
        return finish_long(load8(bytes.data()), load8(bytes.data() + bytes.size() - 8),
                           key.first ^ (bytes.size() * spread_a), key);
    }
    return keyed_hash_long(bytes, key);
}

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
