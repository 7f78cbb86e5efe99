#pragma once

#include <bitset>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tokenizer/keyed_hash.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/vocabulary.hpp"

namespace Tokfen {

// What the encoder needs to know of the learned rules: the position of the
// rule for a pair, and which adjacent byte pairs occur inside some token.
class MergeRanks {
public:
    static constexpr std::int32_t none = -1;

    // Registers `merges[rank]`; rules must be added in order.
    void add(const MergeRule& rule, std::int32_t rank, const Vocabulary& vocabulary);

    // Forgets the rules `merges[kept]` on, the last ones added. `vocabulary`
    // still holds their ids.
    void drop_from(std::size_t kept, const std::vector<MergeRule>& merges, const Vocabulary& vocabulary) noexcept;

    // The position in the rule list of the rule joining `left` and `right`.
    std::int32_t rank_of(TokenId left, TokenId right) const {
        auto found = ranks_.find(key_of(left, right));
        return found == ranks_.end() ? none : found->second;
    }

    // Whether some token holds byte `first` directly followed by `second`.
    // A rule joins two tokens into one holding the last byte of the left
    // followed by the first byte of the right; every other adjacent byte pair
    // of the new token was inside one of the two already. So one pair per rule.
    bool joined(std::uint8_t first, std::uint8_t second) const { return joined_[first * 256u + second]; }

private:
    static std::uint64_t key_of(TokenId left, TokenId right) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) |
               static_cast<std::uint32_t>(right);
    }

    std::unordered_map<std::uint64_t, std::int32_t, KeyedIntegerHash> ranks_;
    std::bitset<65536> joined_;
};

}  // namespace Tokfen
