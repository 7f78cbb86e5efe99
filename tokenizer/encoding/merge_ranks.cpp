/*
 * Keeps the table of joinable token pairs, growing it as rules arrive and rebuilding it when rules
 * are dropped. A new pair goes into the compact slots while ranks follow the tokens made, and the
 * first pair that breaks this order, or has too wide an id, moves the whole table to the keyed
 * slots, where it stays. Beside the pairs run two side tables that must change with them: merges
 * of two single bytes, and bits for the byte pairs found inside tokens. A change to the pairs also
 * takes a new identity, so results kept under the old one are not reused.
 */
#include "tokenizer/encoding/merge_ranks.hpp"

#include <algorithm>
#include <atomic>

namespace Tokfen {

// Relaxed order is enough: callers on several threads need distinct numbers, not any ordering of
// other memory.
std::uint64_t MergeRanks::new_identity() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Steps of 1, 2, 3 and so on reach each slot only when the slot count is a power of two, and the
// loop ends only at an empty slot. Callers therefore make room first and check that the key is
// absent.
void MergeRanks::place(std::uint64_t key, std::int32_t rank, TokenId new_id) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = home_of(key);
    for (std::size_t step = 1; slots_[at].key != empty_key; at = (at + step++) & mask) {
    }
    slots_[at] = {key, rank, new_id};
}

void MergeRanks::rehash(std::size_t slot_count) {
    Slots old(slot_count, Slot{empty_key, none, -1});
    old.swap(slots_);
    // Set before any pair is placed again, since home_of shifts by it.
    shift_ = high_bits_shift(slots_.size());
    for (const Slot& slot : old) {
        if (slot.key != empty_key) place(slot.key, slot.rank, slot.new_id);
    }
}

// Probes by single steps and wraps by comparison, not by mask, because the slot count need not be
// a power of two.
void MergeRanks::compact_place(TokenId left, TokenId right, TokenId made) noexcept {
    const std::size_t count = compact_slots_.size();
    std::size_t at = compact_home(left, right);
    while (compact_slots_[at] != compact_empty) at = at + 1 == count ? 0 : at + 1;
    compact_slots_[at] = compact_pair(left, right) | static_cast<std::uint64_t>(made);
}

void MergeRanks::compact_rehash(std::size_t slot_count) {
    std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> old(slot_count, compact_empty);
    old.swap(compact_slots_);
    for (const std::uint64_t slot : old) {
        if (slot == compact_empty) continue;
        // The home depends on the slot count, so each pair is unpacked and probed afresh in the
        // new array.
        compact_place(static_cast<TokenId>(slot >> (2 * compact_bits)),
                      static_cast<TokenId>((slot >> compact_bits) & compact_id_mask),
                      static_cast<TokenId>(slot & compact_id_mask));
    }
}

// The floor of 1024 also serves an empty table, whose doubled size is still 0. With 512 pairs in
// 1024 slots, one more gives 513 * 2 > 1024, so 2048 are wanted.
std::size_t MergeRanks::slots_wanted(std::size_t slot_count) const {
    slot_count = std::max<std::size_t>(slot_count, 1024);
    while (too_full(slot_count)) slot_count *= 2;
    return slot_count;
}

void MergeRanks::widen() {
    // Built aside, so that a failure to allocate leaves the compact table whole.
    const std::size_t slot_count = slots_wanted(1024);
    Slots wide(slot_count, Slot{empty_key, none, -1});
    std::vector<std::uint64_t> byte_pairs(byte_pair_merges_);
    for (std::uint64_t& merge : byte_pairs) {
        // Compact merges carry the token as their order, keyed ones the rank: a pair making token
        // 256 with rank 0 goes from (256, 256) to (0, 256). Mixing the two would compare unlike
        // numbers when the lowest merge is sought.
        if (merge != no_merge) merge = packed(token_ranks_[static_cast<std::size_t>(token_of(merge))], token_of(merge));
    }
    const std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> pairs = std::move(compact_slots_);
    compact_slots_.clear();
    slots_.swap(wide);
    shift_ = high_bits_shift(slots_.size());
    for (const std::uint64_t slot : pairs) {
        if (slot == compact_empty) continue;
        const auto left = static_cast<TokenId>(slot >> (2 * compact_bits));
        const auto right = static_cast<TokenId>((slot >> compact_bits) & compact_id_mask);
        const auto made = static_cast<TokenId>(slot & compact_id_mask);
        place(key_of(left, right), token_ranks_[static_cast<std::size_t>(made)], made);
    }
    byte_pair_merges_.swap(byte_pairs);
    compact_ = false;
    // Released last, as the loops above read the ranks from it.
    token_ranks_ = {};
}

void MergeRanks::reserve(std::size_t count) {
    if (compact_) {
        std::size_t slot_count = std::max<std::size_t>(compact_slots_.size(), 1024);
        while (count * 2 > slot_count) slot_count *= 2;
        if (slot_count > compact_slots_.size()) compact_rehash(slot_count);
        return;
    }
    std::size_t slot_count = std::max<std::size_t>(slots_.size(), 1024);
    while (count * 2 > slot_count) slot_count *= 2;
    if (slot_count > slots_.size()) rehash(slot_count);
}

void MergeRanks::reserve_known(std::size_t count) {
    known_ = std::max(known_, size_ + count);
    if (compact_) {
        // A quarter more than the pairs, rounded up: 4000 pairs get 5000 slots, and the last one
        // still passes too_full, as 4000 * 5 equals 5000 * 4.
        const std::size_t slot_count = std::max<std::size_t>(1024, known_ + (known_ + 3) / 4);
        if (slot_count > compact_slots_.size()) compact_rehash(slot_count);
        return;
    }
    std::size_t slot_count = 1024;  // a power of two: the 16-byte layout probes by mask
    while (known_ * 5 > slot_count * 4) slot_count *= 2;
    if (slot_count > slots_.size()) rehash(slot_count);
}

bool MergeRanks::add_pair(TokenId left, TokenId right, std::int32_t rank, TokenId new_id,
                          const Vocabulary& vocabulary) {
    // A pair is never learned twice (after its rule's pass it cannot occur
    // again), but should it be, the earlier rule is the one that acts.
    if (rank_of(left, right) != none) return false;
    // For example, rank 4 making token 301 after rank 5 made token 300 breaks the order. Widening
    // comes first, so that the steps below see the final layout.
    if (compact_ && !(compact_ids(left, right, new_id) && keeps_order(rank, new_id))) widen();
    if (byte_pair_merges_.empty()) byte_pair_merges_.assign(65536, no_merge);
    std::uint64_t merge = 0;
    if (compact_) {
        // Storage grows before the pair is placed, so a failed allocation here leaves the pair
        // out.
        if (too_full(compact_slots_.size())) compact_rehash(slots_wanted(compact_slots_.size() * 2));
        if (static_cast<std::size_t>(new_id) >= token_ranks_.size()) {
            token_ranks_.resize(std::max<std::size_t>(static_cast<std::size_t>(new_id) + 1, token_ranks_.size() * 2), none);
        }
        compact_place(left, right, new_id);
        token_ranks_[static_cast<std::size_t>(new_id)] = rank;
        last_made_ = new_id;
        last_rank_ = rank;
        merge = packed(new_id, new_id);
    } else {
        if (too_full(slots_.size())) rehash(slots_wanted(slots_.size() * 2));
        place(key_of(left, right), rank, new_id);
        merge = packed(rank, new_id);
    }
    identity_ = new_identity();
    ++size_;
    // One test covers both ids, since a negative or larger one sets a bit above the low eight.
    // Tokens 97 and 98 land at 97 * 256 + 98 = 24930.
    if (static_cast<std::uint32_t>(left | right) < 256) byte_pair_merges_[static_cast<std::size_t>(left * 256 + right)] = merge;
    if (vocabulary.contains(left) && vocabulary.contains(right)) {
        // Joining "ab" and "cd" marks only "bc"; "ab" and "cd" were marked by the rules that made
        // them.
        set_joined(vocabulary.last_byte(left) * 256u + vocabulary.first_byte(right));
    }
    return true;
}

void MergeRanks::drop_from(std::size_t kept, const std::vector<MergeRule>& merges,
                           const Vocabulary& vocabulary) noexcept {
    // Open addressing cannot simply erase: the kept rules are placed again in
    // the same slots, which needs no memory. Learned rules were added in
    // order, so the kept ones keep the layout they were added in.
    std::fill(byte_pair_merges_.begin(), byte_pair_merges_.end(), no_merge);
    identity_ = new_identity();
    size_ = 0;
    // The layout stays as it is, even if the pair that forced the wide one is dropped. Old entries
    // of token_ranks_ may remain, because they are reached only through a pair found in the slots.
    if (compact_) {
        std::fill(compact_slots_.begin(), compact_slots_.end(), compact_empty);
        // Rewound with the pairs; otherwise a later rule making a lower token than the dropped
        // ones would fail keeps_order and widen the table.
        last_made_ = -1;
        last_rank_ = -1;
    } else {
        for (Slot& slot : slots_) slot = {empty_key, none, -1};
    }
    for (std::size_t rank = 0; rank < kept; ++rank) {
        const MergeRule& rule = merges[rank];
        // As in add_pair, the earlier of two rules for one pair wins, and size_ counts the pair
        // once.
        if (rank_of(rule.left, rule.right) != none) continue;
        std::uint64_t merge = 0;
        if (compact_) {
            // Kept rules were added in this order and fitted then; the
            // tables' sizes have not shrunk.
            compact_place(rule.left, rule.right, rule.new_id);
            token_ranks_[static_cast<std::size_t>(rule.new_id)] = static_cast<std::int32_t>(rank);
            last_made_ = rule.new_id;
            last_rank_ = static_cast<std::int32_t>(rank);
            merge = packed(rule.new_id, rule.new_id);
        } else {
            place(key_of(rule.left, rule.right), static_cast<std::int32_t>(rank), rule.new_id);
            merge = packed(static_cast<std::int32_t>(rank), rule.new_id);
        }
        ++size_;
        if (static_cast<std::uint32_t>(rule.left | rule.right) < 256) {
            byte_pair_merges_[static_cast<std::size_t>(rule.left * 256 + rule.right)] = merge;
        }
    }
    // A byte pair may have been joined by a kept rule too: recount them.
    joined_.fill(0);
    for (std::size_t rank = 0; rank < kept; ++rank) {
        set_joined(vocabulary.last_byte(merges[rank].left) * 256u + vocabulary.first_byte(merges[rank].right));
    }
}

}  // namespace Tokfen
