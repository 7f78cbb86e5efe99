#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/platform/bits.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// The answers of the pair table that one thread asked for last, in a table
// small enough to stay in the core's own cache. Joining a piece that is not
// a token asks the pair table once or twice per join, and each answer is a
// miss to memory in a table of megabytes; the pieces of running text keep
// asking for the same few pairs (about three lookups in four find an
// answer here on prose and on text in other scripts), whether they join or
// not, so most of those misses become a load from this table.
//
// Direct-mapped: a pair has one entry, and a new answer takes the entry
// from whatever held it; the memory is fixed, `entry_count` entries of 16
// bytes, taken by reserve(). Pairs of two bytes are not kept: the pair
// table answers them from a table of its own without a miss.
class PairMemo {
public:
    // 256 KiB: a quarter of the core's second-level cache here, where the
    // line cache and the splitter's tables want room too. Twice the entries
    // answered few more lookups (about 69% against 65% on prose).
    static constexpr std::size_t entry_count = std::size_t{1} << 14;

    // The pair table's merge_of(left, right), from the memo when it holds it.
    TOKFEN_ALWAYS_INLINE std::uint64_t merge_of(TokenId left, TokenId right, const MergeRanks& ranks) {
        if (static_cast<std::uint32_t>(left | right) < 256 || entries_ == nullptr) return ranks.merge_of(left, right);
        const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(left)} << 32) | static_cast<std::uint32_t>(right);
        Entry& entry = entries_[entry_of(key)];
        if (entry.key == key) return entry.merge;
        const std::uint64_t merge = ranks.merge_of(left, right);
        entry = {key, merge};
        return merge;
    }

    // Takes the memory on first use; without it the memo stays empty and
    // every lookup goes to the pair table, until the next reserve().
    void reserve() noexcept;
    // Forgets every answer (they belong to the pair table they came from).
    void clear() noexcept;

    bool reserved() const { return entries_ != nullptr; }

private:
    struct Entry {
        std::uint64_t key;    // left << 32 | right; empty_key when unused
        std::uint64_t merge;  // as the pair table gave it, no_merge included
    };
    // Ids are below 2^31, so no pair has this key.
    static constexpr std::uint64_t empty_key = ~std::uint64_t{0};
    static constexpr unsigned entry_bits = 14;
    static_assert(entry_count == std::size_t{1} << entry_bits);

    // Multiplicative hashing: the high bits of the product mix both ids. Not
    // keyed: text that makes pairs collide here only sends them to the pair
    // table, as if there were no memo.
    static std::size_t entry_of(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E37'79B9'7F4A'7C15u) >> (64 - entry_bits));
    }

    std::unique_ptr<Entry[]> entries_;
};

}  // namespace Tokfen
