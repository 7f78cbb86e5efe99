#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tokenizer/hashing/keyed_hash.hpp"

namespace Tokfen {

// A piece of text as the encoder's tables know it: its length, its first
// sixteen bytes as two integers (zero past its end) and a keyed hash of all
// its bytes. Pieces of up to sixteen bytes, nearly all of them, are then
// told apart by three integer comparisons, and the key is made without a
// branch on the length.
struct PieceKey {
    std::uint64_t head;  // bytes 0 to 7, the first lowest
    std::uint64_t tail;  // bytes 8 to 15
    std::uint64_t hash;
    std::size_t size;

    bool same_start(std::uint64_t other_head, std::uint64_t other_tail, std::size_t other_size) const {
        return head == other_head && tail == other_tail && size == other_size;
    }
};

// The low `count` bytes of an integer set, for `count` from 0 to 8.
inline std::uint64_t low_bytes_mask(std::size_t count) {
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// The key of data[0, size). `readable` is how many bytes from `data` on may
// be read, at least `size`: with sixteen or more, the bytes are read whole
// and masked.
inline PieceKey piece_key(const char* data, std::size_t size, std::size_t readable, const HashKey& key) {
    std::uint64_t head, tail;
    if (readable >= 16) {
        std::memcpy(&head, data, 8);
        std::memcpy(&tail, data + 8, 8);
        head &= low_bytes_mask(std::min<std::size_t>(size, 8));
        tail &= low_bytes_mask(size > 8 ? std::min<std::size_t>(size - 8, 8) : 0);
    } else {
        char padded[16] = {};
        std::memcpy(padded, data, std::min<std::size_t>(size, 16));
        std::memcpy(&head, padded, 8);
        std::memcpy(&tail, padded + 8, 8);
    }
    // The same hash as keyed_hash gives these bytes.
    const std::uint64_t hash = size <= 16 ? keyed_hash_short(head, tail, size, key) : keyed_hash_long({data, size}, key);
    return {head, tail, hash, size};
}

inline PieceKey piece_key(std::string_view bytes, const HashKey& key) {
    return piece_key(bytes.data(), bytes.size(), bytes.size(), key);
}

}  // namespace Tokfen
