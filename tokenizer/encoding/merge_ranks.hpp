#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tokenizer/hashing/keyed_hash.hpp"
#include "tokenizer/platform/huge_page_allocator.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {

// What the encoder needs to know of the pairs that join: each pair's rank
// (for a learned rule, its position in the rule list) and the token it makes,
// and which adjacent byte pairs occur inside some token.
//
// Two layouts. Where every rank follows the token the pair makes (learned
// rules, whose rule k makes token 256 + k; tiktoken's ranks, where a pair's
// rank is the rank of the token it makes, and tokens are numbered in rank
// order), a pair is one 64-bit slot: its two tokens and the token it makes,
// 21 bits each, and the rank a table by token. Lookups then touch half the
// memory, eight slots to a cache line. A pair that breaks the order (a
// tokenizer.json's merges may), or an id of 21 bits or more, moves the table
// to 16-byte slots with the rank in each.
class MergeRanks {
public:
    static constexpr std::int32_t none = -1;
    // A pair's order and token as one integer, the order in the high half,
    // so that the lowest-ranked of several pairs is the smallest integer.
    // The order is the rank, or where ranks follow the tokens the pairs
    // make, the token made (the same order, without a second lookup).
    static constexpr std::uint64_t no_merge = ~std::uint64_t{0};
    static std::uint64_t packed(std::int32_t order, TokenId new_id) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(order)) << 32) |
               static_cast<std::uint32_t>(new_id);
    }
    static TokenId token_of(std::uint64_t merge) { return static_cast<TokenId>(merge & 0xFFFF'FFFFu); }

    // Registers `merges[rank]`; rules must be added in order.
    void add(const MergeRule& rule, std::int32_t rank, const Vocabulary& vocabulary) {
        add_pair(rule.left, rule.right, rank, rule.new_id, vocabulary);
    }
    // Registers that `left` followed by `right` joins into `new_id` with
    // rank `rank` (not negative), in any order; returns false, changing
    // nothing, when the pair has a rank already.
    bool add_pair(TokenId left, TokenId right, std::int32_t rank, TokenId new_id, const Vocabulary& vocabulary);

    bool empty() const { return size_ == 0; }
    // The slots of the pair table in its layout (8 or 16 bytes each).
    std::size_t slot_count() const { return compact_ ? compact_slots_.size() : slots_.size(); }

    // A number no other table's pairs had: it changes whenever these do, so
    // what was computed from them can be kept under it (a copy shares it
    // while it holds the same pairs).
    std::uint64_t identity() const { return identity_; }

    // Room for `count` rules in all.
    void reserve(std::size_t count);
    // Room for exactly the `count` pairs about to be added, all of them
    // known: the table is then sized to be up to four fifths full, where
    // one that grows is at most half full (millions of pairs of an imported
    // vocabulary would otherwise take up to four times their size). The
    // compact layout takes exactly that many slots, a power of two or not.
    void reserve_known(std::size_t count);

    // Forgets the rules `merges[kept]` on, the last ones added. `vocabulary`
    // still holds their ids.
    void drop_from(std::size_t kept, const std::vector<MergeRule>& merges, const Vocabulary& vocabulary) noexcept;

    // The position in the rule list of the rule joining `left` and `right`.
    std::int32_t rank_of(TokenId left, TokenId right) const {
        if (compact_) {
            const TokenId made = compact_find(left, right);
            return made < 0 ? none : token_ranks_[static_cast<std::size_t>(made)];
        }
        if (slots_.empty()) return none;
        const std::uint64_t key = key_of(left, right);
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = home_of(key);
        for (std::size_t step = 1;; at = (at + step++) & mask) {
            if (slots_[at].key == key) return slots_[at].rank;
            if (slots_[at].key == empty_key) return none;
        }
    }
    // The rank and token of the pair, packed, or no_merge.
    std::uint64_t merge_of(TokenId left, TokenId right) const {
        // Not slots_.empty(): reserve() sizes the slots before any pair (and
        // the byte-pair table with it) is there.
        if (size_ == 0) return no_merge;
        if (static_cast<std::uint32_t>(left | right) < 256) return byte_pair_merges_[left * 256 + right];
        if (compact_) {
            const TokenId made = compact_find(left, right);
            return made < 0 ? no_merge : packed(made, made);
        }
        const std::uint64_t key = key_of(left, right);
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = home_of(key);
        for (std::size_t step = 1;; at = (at + step++) & mask) {
            if (slots_[at].key == key) return packed(slots_[at].rank, slots_[at].new_id);
            if (slots_[at].key == empty_key) return no_merge;
        }
    }

    // Whether some token holds byte `first` directly followed by `second`.
    // A rule joins two tokens into one holding the last byte of the left
    // followed by the first byte of the right; every other adjacent byte pair
    // of the new token was inside one of the two already. So one pair per rule.
    bool joined(std::uint8_t first, std::uint8_t second) const {
        const unsigned pair = first * 256u + second;
        return ((joined_[pair / 32] >> (pair % 32)) & 1) != 0;
    }
    // The same for every pair at once: bit p % 32 of word p / 32 for the
    // pair p = first * 256 + second, for lookups many at a time.
    const std::uint32_t* joined_bits() const { return joined_.data(); }

private:
    // Ids are below 2^31, so no pair has this key.
    static constexpr std::uint64_t empty_key = ~std::uint64_t{0};

    static std::uint64_t key_of(TokenId left, TokenId right) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) |
               static_cast<std::uint32_t>(right);
    }
    static std::uint64_t new_identity();
    std::uint64_t identity_ = new_identity();

    std::size_t home_of(std::uint64_t key) const { return static_cast<std::size_t>(keyed_hash(key, key_) >> shift_); }
    // Moves the pairs to a table of `slot_count` slots.
    void rehash(std::size_t slot_count);
    // Places a pair not yet in the table; there is room for it.
    void place(std::uint64_t key, std::int32_t rank, TokenId new_id) noexcept;

    // The compact layout: a slot is left << 42 | right << 21 | made, all
    // ones when empty; probed one slot after another from the pair's home,
    // which keeps most probes in the home's cache line. The home is the
    // hash scaled to the number of slots, which is any number.
    static constexpr unsigned compact_bits = 21;
    static constexpr std::uint64_t compact_id_mask = (std::uint64_t{1} << compact_bits) - 1;
    static constexpr std::uint64_t compact_empty = ~std::uint64_t{0};
    static bool compact_ids(TokenId left, TokenId right, TokenId made) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(left | right | made)) <= compact_id_mask;
    }
    static std::uint64_t compact_pair(TokenId left, TokenId right) {
        return (static_cast<std::uint64_t>(left) << (2 * compact_bits)) |
               (static_cast<std::uint64_t>(right) << compact_bits);
    }
    TokenId compact_find(TokenId left, TokenId right) const {
        if (compact_slots_.empty() || static_cast<std::uint64_t>(static_cast<std::uint32_t>(left | right)) >
                                          compact_id_mask) {
            return -1;
        }
        const std::uint64_t pair = compact_pair(left, right);
        const std::size_t count = compact_slots_.size();
        for (std::size_t at = compact_home(left, right);; at = at + 1 == count ? 0 : at + 1) {
            const std::uint64_t slot = compact_slots_[at];
            if ((slot & ~compact_id_mask) == pair) return static_cast<TokenId>(slot & compact_id_mask);
            if (slot == compact_empty) return -1;
        }
    }
    std::size_t compact_home(TokenId left, TokenId right) const {
        return scaled_index(keyed_hash(key_of(left, right), key_), compact_slots_.size());
    }
    void compact_place(TokenId left, TokenId right, TokenId made) noexcept;
    void compact_rehash(std::size_t slot_count);
    // Whether a pair of rank `rank` making `made` keeps ranks following
    // the tokens made, pairs being added by token made (as both learned
    // rules and tiktoken's cuts are).
    bool keeps_order(std::int32_t rank, TokenId made) const {
        return made > last_made_ ? rank > last_rank_ : made == last_made_ && rank == last_rank_;
    }
    // Moves every pair to the 16-byte layout, for good.
    void widen();
    // Whether a table of `slot_count` slots is too full for one more pair,
    // and the slots to move to then: at most half full, but up to four
    // fifths while the pairs are no more than reserve_known announced.
    bool too_full(std::size_t slot_count) const {
        return size_ + 1 <= known_ ? (size_ + 1) * 5 > slot_count * 4 : (size_ + 1) * 2 > slot_count;
    }
    std::size_t slots_wanted(std::size_t slot_count) const;

    // The rules' pairs, open-addressed over one flat array (keyed hash,
    // triangular probing, at most half full): encoding looks up a pair for
    // every join of every piece it has not met before in the call.
    struct Slot {
        std::uint64_t key;
        std::int32_t rank;
        TokenId new_id;
    };
    HashKey key_ = process_hash_key();
    using Slots = std::vector<Slot, HugePageAllocator<Slot>>;
    Slots slots_;  // the 16-byte layout, when not compact_
    bool compact_ = true;
    std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> compact_slots_;
    std::vector<std::int32_t> token_ranks_;  // by token made, in the compact layout
    TokenId last_made_ = -1;                 // the greatest token made so far, and its rank
    std::int32_t last_rank_ = -1;
    std::size_t size_ = 0;
    std::size_t known_ = 0;  // pairs the table was sized for by reserve_known
    unsigned shift_ = 64;    // high_bits_shift(slots_.size())
    std::array<std::uint32_t, 65536 / 32> joined_{};
    // The merges of pairs of two bytes, where every piece starts, without
    // a probe: half a megabyte, which stays in cache (empty until a pair joins).
    std::vector<std::uint64_t> byte_pair_merges_;
    void set_joined(unsigned pair) { joined_[pair / 32] |= std::uint32_t{1} << (pair % 32); }
};

}  // namespace Tokfen
