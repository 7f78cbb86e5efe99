#pragma once

#include <cstdint>
#include <vector>

namespace Tokfen {

// Ids 0-255 are the single-byte base tokens (a byte's id is its unsigned
// value); rule k of an instance creates id 256 + k.
using TokenId = std::int32_t;

// Raw bytes, never interpreted as text.
using ByteString = std::vector<std::uint8_t>;

struct TokenPair {
    TokenId left;
    TokenId right;

    friend bool operator==(const TokenPair& a, const TokenPair& b) {
        return a.left == b.left && a.right == b.right;
    }
    friend bool operator!=(const TokenPair& a, const TokenPair& b) { return !(a == b); }
};

// Returned by pair selection when no word has two adjacent tokens left.
inline constexpr TokenPair no_pair{-1, -1};

struct MergeRule {
    TokenId left;
    TokenId right;
    TokenId new_id;

    friend bool operator==(const MergeRule& a, const MergeRule& b) {
        return a.left == b.left && a.right == b.right && a.new_id == b.new_id;
    }
};

// One distinct corpus word being rewritten by merges. The count is 64-bit so
// corpora beyond 2 GiB cannot overflow it.
struct TrainingWord {
    std::vector<TokenId> tokens;
    std::int64_t count = 1;
};

}  // namespace Tokfen
