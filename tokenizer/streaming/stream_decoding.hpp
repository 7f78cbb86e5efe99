#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {

class BytePairEncoder;

// Takes the next bytes of a decoded stream, in order.
using WriteBytes = std::function<void(std::span<const std::uint8_t> bytes)>;

// Writes the bytes `ids` stand for (exactly those of `decode`; unknown ids
// add nothing) in pieces of at most `chunk_size` bytes, so that memory stays
// bounded by one piece however long the tokens are: a token longer than a
// piece is streamed from its parts rather than built. `cancel` is checked
// after every piece, inside a long token too.
void decode_stream(const Vocabulary& vocabulary, std::span<const TokenId> ids, const WriteBytes& write,
                   Cancellation& cancel = Cancellation::none(), std::size_t chunk_size = std::size_t{1} << 20);

// The same for the model's ids of `encoder`: its special tokens' bytes
// included, ids numbered after special tokens mapped to their tokens.
void decode_stream(const BytePairEncoder& encoder, std::span<const TokenId> ids, const WriteBytes& write,
                   Cancellation& cancel = Cancellation::none(), std::size_t chunk_size = std::size_t{1} << 20);

}  // namespace Tokfen
