#include "tokenizer/hashing/keyed_hash.hpp"

#include <chrono>
#include <cstring>
#include <random>

namespace Tokfen {

namespace {

// Odd constants with well-mixed bits (digits of pi), to spread lengths and blocks.
constexpr std::uint64_t spread_a = 0x243F6A8885A308D3ull;
constexpr std::uint64_t spread_b = 0x13198A2E03707345ull;

std::uint64_t read_block(const char* at) {
    std::uint64_t block;
    std::memcpy(&block, at, 8);
    return block;
}

HashKey draw_key() {
    HashKey key{};
    try {
        std::random_device source;
        key.first = (std::uint64_t{source()} << 32) ^ source();
        key.second = (std::uint64_t{source()} << 32) ^ source();
    } catch (...) {
        // No random source on this system: the clock and an address still
        // differ from run to run.
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        key.first = folded_multiply(now ^ spread_a, reinterpret_cast<std::uintptr_t>(&key) | 1);
        key.second = folded_multiply(key.first ^ spread_b, now | 1);
    }
    key.second |= 1;  // never a zero factor
    return key;
}

}  // namespace

const HashKey& process_hash_key() {
    static const HashKey key = draw_key();
    return key;
}

std::uint64_t keyed_hash_long(std::string_view bytes, const HashKey& key) {
    // Sixteen bytes per step, each step a folded multiply of both halves
    // mixed with the key and the state so far; the last step takes the last
    // sixteen bytes, which may overlap the ones before.
    const char* data = bytes.data();
    const char* const end = data + bytes.size();
    std::uint64_t state = key.first ^ (bytes.size() * spread_a);
    for (std::size_t left = bytes.size(); left > 16; left -= 16, data += 16) {
        state = folded_multiply(read_block(data) ^ key.second, read_block(data + 8) ^ state);
    }
    state = folded_multiply(read_block(end - 16) ^ key.second, read_block(end - 8) ^ state);
    return folded_multiply(state ^ spread_b, key.second);
}

}  // namespace Tokfen
