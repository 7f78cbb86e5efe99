#pragma once

// Ids checked against a model before they are decoded. `decode` passes over
// an id the model does not have; the calls that refuse one instead (as
// tiktoken does) ask here first, so a refusal comes before any work and
// changes nothing.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen {

// Where in `ids` the first id the model does not have is; nothing when it
// has them all.
std::optional<std::size_t> first_unknown_id(const BytePairEncoder& model, std::span<const TokenId> ids,
                                            Cancellation& cancel = Cancellation::none());

// Throws Error (invalid_argument) naming the first id of `ids` that the model
// does not have and its position, followed by `within` (" of item 3" names
// the sequence in a batch).
void require_known_ids(const BytePairEncoder& model, std::span<const TokenId> ids,
                       Cancellation& cancel = Cancellation::none(), const std::string& within = {});

}  // namespace Tokfen
