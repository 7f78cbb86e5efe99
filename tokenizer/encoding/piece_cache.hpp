#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/encoding/piece_key.hpp"
#include "tokenizer/platform/bits.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// The tokens of the pieces one call has encoded so far, found again by the
// pieces' bytes. Running text repeats its words, so nearly every piece is
// found here (or among the single-token pieces) instead of being encoded
// again.
//
// Open addressing over flat arrays, like the word table: a slot holds the
// start of the piece's key, so a piece of up to sixteen bytes is matched
// without reading the text again; longer ones are compared with a copy of
// their bytes the cache keeps, so it outlives the texts and can serve one
// call after another. At `capacity` pieces, or when the copies of their
// bytes and their ids would pass `data_capacity` bytes, the cache starts
// over, so memory stays flat on any text.
class PieceCache {
public:
    // Keys must be made with `key`.
    PieceCache(std::size_t capacity, std::size_t data_capacity, const HashKey& key)
        : capacity_(capacity), data_capacity_(data_capacity), key_(key) {}

    struct Found {
        const TokenId* tokens;  // nullptr when the piece is not in the cache
        std::size_t size;
    };

    // The tokens of the piece at `data` with key `key`.
    Found find(const PieceKey& key, const char* data) const {
        if (slots_.empty()) return {nullptr, 0};
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>(key.hash >> shift_);
        for (std::size_t step = 1;; at = (at + step++) & mask) {
            const Slot& slot = slots_[at];
            if (slot.size == 0) return {nullptr, 0};
            if (key.same_start(slot.head, slot.tail, slot.size) &&
                (key.size <= 16 || std::memcmp(bytes_.data() + slot.bytes + 16, data + 16, key.size - 16) == 0)) {
                return {tokens_.data() + slot.first, slot.count};
            }
        }
    }

    // Asks memory for the slot where a lookup of `key` starts.
    void prefetch(const PieceKey& key) const {
        if (!slots_.empty()) TOKFEN_PREFETCH(&slots_[static_cast<std::size_t>(key.hash >> shift_)]);
    }

    // Remembers the tokens of a piece `find` did not find.
    void insert(const PieceKey& key, const char* data, const TokenId* tokens, std::size_t count);

    // Forgets every piece, keeping the memory.
    void clear() noexcept;

private:
    struct Slot {
        std::uint64_t head;   // as in the piece's key
        std::uint64_t tail;
        std::size_t bytes;    // where a copy of the piece's bytes starts in bytes_
        std::uint32_t size;   // of the piece; 0 is an empty slot
        std::uint32_t count;  // of its tokens
        std::uint32_t first;  // of its tokens in tokens_
    };

    void rehash(std::size_t slot_count);
    std::size_t empty_slot_for(std::uint64_t hash) const;

    std::size_t capacity_;
    std::size_t data_capacity_;
    HashKey key_;
    std::size_t entries_ = 0;
    std::vector<Slot> slots_;
    unsigned shift_ = 64;  // high_bits_shift(slots_.size())
    std::vector<TokenId> tokens_;  // of the pieces, back to back
    std::string bytes_;            // the pieces' bytes, back to back
};

}  // namespace Tokfen
