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
#include "tokenizer/vocabulary/shared_bytes.hpp"

namespace Tokfen {

// The learned tokens whose own bytes encode to that one token, found by
// their bytes. A piece of text equal to one of them needs no rule replayed
// and no cache: most pieces of running text are such words. (Not every
// token qualifies: an earlier rule may take bytes of it into another token
// first, and its bytes then encode to several tokens.)
//
// Built as rules are added. An imported vocabulary that takes whole words
// first keeps all its tokens here, millions of them, so a token costs a
// 16-byte slot and its bytes, once, in one buffer (the table's own, or the
// vocabulary's, shared): the slot holds where they are, the token's length
// and id, and bits of its hash that settle nearly every mismatch without
// the bytes. A table that grows is at most half full; one reserved for a
// known number of tokens (an import's) is sized to be four fifths full
// when they are in, whatever that number: its slots need not be a power of
// two, a lookup's first slot being the hash scaled to their number. Probes
// go from slot to slot, four to a cache line.
class SingleTokenPieces {
public:
    static constexpr std::size_t longest = 32;  // Vocabulary::flat_length

    // Adds a token that is not in the table; `bytes` are not empty, and
    // ids are added in increasing order. Learned models give tokens of at
    // most `longest` bytes, imported ones tokens of any length. The bytes
    // are copied to the table's own buffer.
    void add(std::string_view bytes, TokenId id);

    // From here on, tokens are added by where their bytes are in `bytes`
    // (add_shared), which the table keeps and reads, copying none; they
    // end in at least 16 bytes that are no token's. For an empty table.
    void share_bytes(const SharedBytes& bytes);
    // Adds a token as add does, its bytes being the `size` bytes at
    // `offset` of the shared buffer.
    void add_shared(std::size_t offset, std::size_t size, TokenId id);

    // Room for `count` tokens of `total_bytes` bytes in all (0 for shared
    // bytes), so that a table of known size is built without placing its
    // tokens again as it grows.
    void reserve(std::size_t count, std::size_t total_bytes);

    // Asks memory for the slot where a lookup of `key` starts.
    void prefetch(const PieceKey& key) const {
        if (!slots_.empty()) TOKFEN_PREFETCH(&slots_[scaled_index(key.hash, slots_.size())]);
    }

    // The token whose bytes are exactly `bytes`, or -1.
    TokenId find(std::string_view bytes) const { return find(piece_key(bytes, process_hash_key()), bytes.data()); }

    // Forgets the ids from `first_dropped` on; needs no memory.
    void drop_from(TokenId first_dropped) noexcept;

    // The number of tokens held.
    std::size_t size() const { return size_; }
    // The number of slots, the table's size in memory over 16 bytes.
    std::size_t slot_count() const { return slots_.size(); }

    // The token whose bytes are exactly the piece at `data` with key `key`
    // (made with the process's hash key), or -1.
    TokenId find(const PieceKey& key, const char* data) const {
        // No token is as long as a dropped slot's mark says.
        if (slots_.empty() || key.size >= dropped_size) return -1;
        const std::size_t count = slots_.size();
        const std::uint64_t check = key.hash & check_mask;
        for (std::size_t at = scaled_index(key.hash, count);; at = at + 1 == count ? 0 : at + 1) {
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
        const char* bytes = reinterpret_cast<const char*>(bytes_.data()) + (slot.place >> check_bits);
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
    // Makes room for one more token, then places the `size` bytes at
    // `offset` of bytes_ as `id`.
    void add_at(std::size_t offset, std::size_t size, TokenId id);
    // Moves the tokens to a table of `slot_count` slots, leaving out the
    // dropped ones.
    void rehash(std::size_t slot_count);
    // Whether one more token would make the table fuller than it may be.
    bool too_full() const {
        return used_ + 1 <= known_ ? (used_ + 1) * 5 > slots_.size() * 4 : (used_ + 1) * 2 > slots_.size();
    }
    std::uint64_t hash_of(const Slot& slot) const;

    using Slots = std::vector<Slot, HugePageAllocator<Slot>>;
    Slots slots_;
    std::size_t size_ = 0;  // tokens held
    std::size_t known_ = 0;  // tokens the table was reserved for
    std::size_t used_ = 0;  // slots taken, by tokens held or dropped
    // The tokens' bytes: the table's own (in id order, then the padding),
    // or shared, where the table adds nothing.
    SharedBytes bytes_;
    bool owns_bytes_ = true;
};

}  // namespace Tokfen
