#pragma once

#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// The bytes of every learned token (the 256 single bytes and every rule's
// or imported token, not the special tokens), sorted bytewise: what
// tiktoken's Encoding.token_byte_values() lists. Checks `cancel` as it goes.
std::vector<ByteString> sorted_token_bytes(const BytePairEncoder& encoder, Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
