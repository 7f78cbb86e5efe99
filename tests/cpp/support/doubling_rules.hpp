#pragma once

#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen {

// Rule 0 joins "a" with itself and rule k joins token 255 + k with itself:
// token 256 + k stands for 2^(k+1) bytes.
inline std::vector<TokenPair> doubling_rules(int count) {
    std::vector<TokenPair> rules{{97, 97}};
    for (int k = 1; k < count; ++k) rules.push_back({255 + k, 255 + k});
    return rules;
}

}  // namespace Tokfen
