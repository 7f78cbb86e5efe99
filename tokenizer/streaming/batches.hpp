#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen {

// Each text encoded on its own, exactly as `encode` would, spread over
// `threads` threads (0: one per core).
std::vector<std::vector<TokenId>> encode_batch(const BytePairEncoder& encoder, std::span<const std::string_view> texts,
                                               unsigned threads, Cancellation& cancel = Cancellation::none());

// Each id sequence decoded on its own, exactly as `decode` would.
std::vector<ByteString> decode_batch(const BytePairEncoder& encoder,
                                     std::span<const std::span<const TokenId>> sequences, unsigned threads,
                                     Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
