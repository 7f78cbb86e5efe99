#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "tokenizer/keyed_hash.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// The tokens of the pieces one call has encoded so far, found again by the
// pieces' bytes. Running text repeats its words, so nearly every piece is
// found here instead of being encoded again.
//
// Open addressing over flat arrays, like the word table: a slot holds the
// piece's length and first eight bytes, so a short piece is matched without
// reading the text again; longer ones are compared with their first
// occurrence, which the slot points into. The pieces must therefore outlive
// the cache (they are parts of the text being encoded). At `capacity`
// pieces the cache starts over, so memory stays flat on any text.
class PieceCache {
public:
    explicit PieceCache(std::size_t capacity, const HashKey& key = process_hash_key())
        : capacity_(capacity), key_(key) {}

    struct Found {
        const TokenId* tokens;  // nullptr when the piece is not in the cache
        std::size_t size;
    };

    // `piece` is 2 to 2^32 - 1 bytes long.
    Found find(std::string_view piece, std::uint64_t& hash) const {
        hash = keyed_hash(piece, key_);
        if (slots_.empty()) return {nullptr, 0};
        const std::uint64_t head = short_bytes_as_integer(piece.data(), piece.size() < 8 ? piece.size() : 8);
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>(hash >> shift_);
        for (std::size_t step = 1;; at = (at + step++) & mask) {
            const Slot& slot = slots_[at];
            if (slot.size == 0) return {nullptr, 0};
            if (slot.head == head && slot.size == piece.size() && same_tail(slot.bytes, piece)) {
                return {tokens_.data() + slot.first, slot.count};
            }
        }
    }

    // Remembers the tokens of a piece `find` did not find, with the hash it gave.
    void insert(std::string_view piece, std::uint64_t hash, const TokenId* tokens, std::size_t count);

private:
    struct Slot {
        std::uint64_t head;   // the piece's first eight bytes (short_bytes_as_integer)
        const char* bytes;    // the piece's first occurrence
        std::uint32_t size;   // of the piece; 0 is an empty slot
        std::uint32_t count;  // of its tokens
        std::uint32_t first;  // of its tokens in tokens_
    };

    // Whether the bytes past the first eight agree (the slot's head holds those).
    static bool same_tail(const char* held, std::string_view piece) {
        if (piece.size() <= 8) return true;
        if (piece.size() <= 16) {
            return hash_detail::load8(held + piece.size() - 8) == hash_detail::load8(piece.data() + piece.size() - 8);
        }
        return std::memcmp(held + 8, piece.data() + 8, piece.size() - 8) == 0;
    }
    void rehash(std::size_t slot_count);
    std::size_t empty_slot_for(std::uint64_t hash) const;

    std::size_t capacity_;
    HashKey key_;
    std::size_t entries_ = 0;
    std::vector<Slot> slots_;
    unsigned shift_ = 64;  // 64 - log2(slots_.size())
    std::vector<TokenId> tokens_;  // of the pieces, back to back
};

}  // namespace Tokfen
