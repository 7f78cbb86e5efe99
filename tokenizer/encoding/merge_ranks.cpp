#include "tokenizer/encoding/merge_ranks.hpp"

#include <algorithm>
#include <atomic>

namespace Tokfen {

std::uint64_t MergeRanks::new_identity() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void MergeRanks::place(std::uint64_t key, std::int32_t rank, TokenId new_id) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = home_of(key);
    for (std::size_t step = 1; slots_[at].key != empty_key; at = (at + step++) & mask) {
    }
    slots_[at] = {key, rank, new_id};
}

void MergeRanks::rehash(std::size_t slot_count) {
    std::vector<Slot> old(slot_count, Slot{empty_key, none, -1});
    old.swap(slots_);
    shift_ = high_bits_shift(slots_.size());
    for (const Slot& slot : old) {
        if (slot.key != empty_key) place(slot.key, slot.rank, slot.new_id);
    }
}

void MergeRanks::reserve(std::size_t count) {
    std::size_t slot_count = std::max<std::size_t>(slots_.size(), 1024);
    while (count * 2 > slot_count) slot_count *= 2;
    if (slot_count > slots_.size()) rehash(slot_count);
}

bool MergeRanks::add_pair(TokenId left, TokenId right, std::int32_t rank, TokenId new_id,
                          const Vocabulary& vocabulary) {
    // A pair is never learned twice (after its rule's pass it cannot occur
    // again), but should it be, the earlier rule is the one that acts.
    if (rank_of(left, right) != none) return false;
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 1024 : slots_.size() * 2);
    if (byte_pair_merges_.empty()) byte_pair_merges_.assign(65536, no_merge);
    identity_ = new_identity();
    place(key_of(left, right), rank, new_id);
    ++size_;
    if (static_cast<std::uint32_t>(left | right) < 256) byte_pair_merges_[static_cast<std::size_t>(left * 256 + right)] = packed(rank, new_id);
    if (vocabulary.contains(left) && vocabulary.contains(right)) {
        set_joined(vocabulary.last_byte(left) * 256u + vocabulary.first_byte(right));
    }
    return true;
}

void MergeRanks::drop_from(std::size_t kept, const std::vector<MergeRule>& merges,
                           const Vocabulary& vocabulary) noexcept {
    // Open addressing cannot simply erase: the kept rules are placed again in
    // the same slots, which needs no memory.
    for (Slot& slot : slots_) slot = {empty_key, none, -1};
    std::fill(byte_pair_merges_.begin(), byte_pair_merges_.end(), no_merge);
    identity_ = new_identity();
    size_ = 0;
    for (std::size_t rank = 0; rank < kept; ++rank) {
        const std::uint64_t key = key_of(merges[rank].left, merges[rank].right);
        if (rank_of(merges[rank].left, merges[rank].right) == none) {
            place(key, static_cast<std::int32_t>(rank), merges[rank].new_id);
            ++size_;
            const MergeRule& rule = merges[rank];
            if (static_cast<std::uint32_t>(rule.left | rule.right) < 256) {
                byte_pair_merges_[static_cast<std::size_t>(rule.left * 256 + rule.right)] =
                    packed(static_cast<std::int32_t>(rank), rule.new_id);
            }
        }
    }
    // A byte pair may have been joined by a kept rule too: recount them.
    joined_.fill(0);
    for (std::size_t rank = 0; rank < kept; ++rank) {
        set_joined(vocabulary.last_byte(merges[rank].left) * 256u + vocabulary.first_byte(merges[rank].right));
    }
}

}  // namespace Tokfen
