#pragma once

#include <cstdint>
#include <span>

#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {

// How many of `tokens` the model would take in as new special tokens: those
// it does not hold already, each counted once.
std::size_t new_special_token_count(const BytePairEncoder& encoder, std::span<const ByteString> tokens);

// The rules to learn so that a model holding `held_ids` ids, given
// `new_special_tokens` more, ends with `vocab_size` ids, as tokenizers and
// rustbpe count a vocabulary's size (bytes, rules and special tokens).
// Throws Error (invalid_argument) when the model would hold more ids than
// that before its first new rule, or the rules would not fit a rule count.
std::int32_t rules_for_vocabulary_size(std::uint64_t held_ids, std::uint64_t new_special_tokens,
                                       std::uint64_t vocab_size);

}  // namespace Tokfen
