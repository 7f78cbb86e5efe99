#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/encoding/piece_key.hpp"
#include "tokenizer/platform/bits.hpp"
#include "tokenizer/platform/huge_page_allocator.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// The learned tokens whose own bytes encode to that one token, found by
// their bytes. A piece of text equal to one of them needs no rule replayed
// and no cache: most pieces of running text are such words. (Not every
// token qualifies: an earlier rule may take bytes of it into another token
// first, and its bytes then encode to several tokens.)
//
// Built as rules are added. An imported vocabulary that takes whole words
// first keeps all its tokens here, millions of them, so a token costs a
// 16-byte slot (the table at most half full) and its bytes, once, in one
// buffer: the slot holds where they are, the token's length and id, and
// bits of its hash that settle nearly every mismatch without the bytes.
class SingleTokenPieces {
public:
    static constexpr std::size_t longest = 32;  // Vocabulary::flat_length

    // Adds a token that is not in the table; `bytes` are not empty, and
    // ids are added in increasing order. Learned models give tokens of at
    // most `longest` bytes, imported ones tokens of any length.
    void add(std::string_view bytes, TokenId id);

    // Room for `count` tokens of `total_bytes` bytes in all, so that a table
    // of known size is built without placing its tokens again as it grows.
    void reserve(std::size_t count, std::size_t total_bytes);

    // Asks memory for the slot where a lookup of `key` starts.
    void prefetch(const PieceKey& key) const {
        if (!slots_.empty()) TOKFEN_PREFETCH(&slots_[static_cast<std::size_t>(key.hash >> shift_)]);
    }

    // The token whose bytes are exactly `bytes`, or -1.
    TokenId find(std::string_view bytes) const { return find(piece_key(bytes, process_hash_key()), bytes.data()); }

    // Forgets the ids from `first_dropped` on; needs no memory.
    void drop_from(TokenId first_dropped) noexcept;

    // The number of tokens held.
    std::size_t size() const { return size_; }

    // The token whose bytes are exactly the piece at `data` with key `key`
    // (made with the process's hash key), or -1.
    TokenId find(const PieceKey& key, const char* data) const {
        // No token is as long as a dropped slot's mark says.
        if (slots_.empty() || key.size >= dropped_size) return -1;
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t check = key.hash & check_mask;
        std::size_t at = static_cast<std::size_t>(key.hash >> shift_);
        for (std::size_t step = 1;; at = (at + step++) & mask) {
            const Slot& slot = slots_[at];
            if (slot.size == 0) return -1;
            if (slot.size == key.size && (slot.place & check_mask) == check && same_bytes(slot, key, data)) {
                return slot.id;
            }
        }
    }

private:
    // Where a slot's bytes are, over check_bits bits of its hash.
    static constexpr unsigned check_bits = 24;
    static constexpr std::uint64_t check_mask = (std::uint64_t{1} << check_bits) - 1;
    // bytes_ ends in this many bytes that are no token's, so that the first
    // sixteen bytes of any token are read as two whole integers.
    static constexpr std::size_t padding = 16;
    // The size of a slot whose token was dropped: no piece has it, so
    // lookups probe past it as past any other token.
    static constexpr std::uint32_t dropped_size = 0xFFFF'FFFFu;

    struct Slot {
        std::uint64_t place;  // offset in bytes_ << check_bits | the hash's low bits
        std::uint32_t size;   // 0 is an empty slot
        TokenId id;
    };

    bool same_bytes(const Slot& slot, const PieceKey& key, const char* data) const {
        const char* bytes = bytes_.data() + (slot.place >> check_bits);
        std::uint64_t head, tail;
        std::memcpy(&head, bytes, 8);
        std::memcpy(&tail, bytes + 8, 8);
        head &= low_bytes_mask(key.size);
        tail &= low_bytes_mask(key.size > 8 ? key.size - 8 : 0);
        return head == key.head && tail == key.tail &&
               (key.size <= 16 || std::memcmp(bytes + 16, data + 16, key.size - 16) == 0);
    }

    // Puts a token into an empty slot of its probe sequence; there is room.
    void place(std::uint64_t hash, const Slot& slot) noexcept;
    // Moves the tokens to a table of `slot_count` slots, leaving out the
    // dropped ones.
    void rehash(std::size_t slot_count);
    std::uint64_t hash_of(const Slot& slot) const;

    using Slots = std::vector<Slot, HugePageAllocator<Slot>>;
    Slots slots_;
    unsigned shift_ = 64;   // high_bits_shift(slots_.size())
    std::size_t size_ = 0;  // tokens held
    std::size_t used_ = 0;  // slots taken, by tokens held or dropped
    std::string bytes_;     // the tokens' bytes in id order, then the padding
};

}  // namespace Tokfen
