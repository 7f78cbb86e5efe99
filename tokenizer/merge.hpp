#pragma once

#include <string_view>
#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen {

// One base token per byte, in byte order; byte b becomes id b read unsigned,
// which is exactly what an instance's `byte_to_token` map holds.
std::vector<TokenId> text_to_tokens(std::string_view bytes);

// Rewrites `tokens` in place so each occurrence of `pair` becomes `new_id`.
// Left to right, non-overlapping: of two overlapping matches the left wins.
void apply_merge(std::vector<TokenId>& tokens, TokenPair pair, TokenId new_id);

// The same rewrite over every word of a list; counts are left alone.
void apply_merge(std::vector<TrainingWord>& words, TokenPair pair, TokenId new_id);

}  // namespace Tokfen
