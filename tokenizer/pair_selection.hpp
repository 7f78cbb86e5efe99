#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen {

struct TokenPairHash {
    std::size_t operator()(TokenPair pair) const {
        // Computed in 32 bits with wrap-around, then widened with its sign.
        const auto mixed = static_cast<std::uint32_t>(pair.left) * 997u +
                           static_cast<std::uint32_t>(pair.right);
        return static_cast<std::size_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(mixed)));
    }
};

// The adjacent pair with the highest count-weighted total over all words, or
// `no_pair` when no word has two tokens. Of several pairs with that total,
// the one whose running total reached it first in the scan (words in order,
// left to right inside a word) wins.
TokenPair most_frequent_pair(const std::vector<TrainingWord>& words);

}  // namespace Tokfen
