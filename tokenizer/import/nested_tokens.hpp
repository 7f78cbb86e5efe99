#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {

// For each of a vocabulary's tokens (distinct byte strings, by index), the
// longest other token its bytes begin with and the longest they end with,
// or -1. Following `prefix` from a token visits every token it begins with,
// longest first; `suffix` the same for its ends. So every way a token's bytes
// are two tokens' bytes one after the other is found without hashing any of
// its prefixes: a tiktoken vocabulary joins exactly those pairs.
struct NestedTokens {
    std::vector<std::int32_t> prefix;
    std::vector<std::int32_t> suffix;
};

// Sorts the tokens by their bytes, and by their bytes read backwards: in
// that order the tokens a token begins with are the chain of those still
// open before it. Time in proportion to the tokens' total length times the
// logarithm of their number, however long the tokens; checks `cancel`
// along the way.
NestedTokens nested_tokens(std::span<const std::string_view> tokens, Cancellation& cancel);
// The same for the tokens of a vocabulary, every one of them flat (as an
// imported vocabulary's are), read in place rather than from a list of views.
NestedTokens nested_tokens(const Vocabulary& vocabulary, Cancellation& cancel);

}  // namespace Tokfen
