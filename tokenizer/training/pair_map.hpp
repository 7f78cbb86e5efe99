#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tokenizer/hashing/keyed_hash.hpp"

namespace Tokfen {

// A map from a pair of token ids (packed in 64 bits) to a Value, for
// training's pair bookkeeping, which looks up a few pairs for every
// occurrence a merge rewrites. One flat array, probed linearly from the
// keyed hash's high bits (the pairs come from the corpus): a lookup touches
// one or two neighbouring entries and no node of its own. The array grows
// at three quarters full: training holds millions of pairs, and a fuller
// array costs a little more probing but a great deal less memory. Erasing shifts
// the entries after it back, so no marker of a removed entry lingers and a
// long training of many erased pairs stays as fast as the first merge.
//
// Adding may move every entry: a pointer from find or find_or_add is good
// until the next find_or_add or erase.
template <typename Value>
class PairMap {
public:
    // No pair packs to this key: token ids are below 2^31.
    static constexpr std::uint64_t no_key = ~std::uint64_t{0};

    std::size_t size() const { return size_; }

    Value* find(std::uint64_t key) {
        if (entries_.empty()) return nullptr;
        for (std::size_t at = home(key);; at = (at + 1) & mask()) {
            Entry& entry = entries_[at];
            if (entry.key == key) return &entry.value;
            if (entry.key == no_key) return nullptr;
        }
    }

    Value& find_or_add(std::uint64_t key) {
        if ((size_ + 1) * 4 > entries_.size() * 3) grow();
        std::size_t at = home(key);
        for (; entries_[at].key != no_key; at = (at + 1) & mask()) {
            if (entries_[at].key == key) return entries_[at].value;
        }
        entries_[at].key = key;
        ++size_;
        return entries_[at].value;
    }

    void erase(std::uint64_t key) {
        if (entries_.empty()) return;
        std::size_t hole = home(key);
        for (; entries_[hole].key != key; hole = (hole + 1) & mask()) {
            if (entries_[hole].key == no_key) return;
        }
        // Each later entry of the run moves into the hole unless its own
        // home lies after the hole (cyclically), where a lookup of it starts
        // past the hole anyway.
        for (std::size_t next = (hole + 1) & mask(); entries_[next].key != no_key; next = (next + 1) & mask()) {
            const std::size_t wanted = home(entries_[next].key);
            const bool stays = hole <= next ? (hole < wanted && wanted <= next) : (hole < wanted || wanted <= next);
            if (stays) continue;
            entries_[hole] = std::move(entries_[next]);
            hole = next;
        }
        entries_[hole] = Entry{};
        --size_;
    }

    // Calls visit(key, value) for every entry, in no particular order.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (const Entry& entry : entries_) {
            if (entry.key != no_key) visit(entry.key, entry.value);
        }
    }

private:
    struct Entry {
        std::uint64_t key = no_key;
        Value value{};
    };

    std::size_t mask() const { return entries_.size() - 1; }
    std::size_t home(std::uint64_t key) const {
        return static_cast<std::size_t>(keyed_hash(key, hash_key_) >> shift_);
    }

    void grow() {
        std::vector<Entry> old(entries_.empty() ? 1024 : entries_.size() * 2);
        old.swap(entries_);
        shift_ = high_bits_shift(entries_.size());
        for (Entry& entry : old) {
            if (entry.key == no_key) continue;
            std::size_t at = home(entry.key);
            while (entries_[at].key != no_key) at = (at + 1) & mask();
            entries_[at] = std::move(entry);
        }
    }

    std::vector<Entry> entries_;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
    HashKey hash_key_ = process_hash_key();
};

}  // namespace Tokfen
