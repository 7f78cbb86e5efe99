#pragma once

// Where each token of an encoding starts in the text it came from: in bytes,
// or in characters for a text that is UTF-8. The starts are worked out after
// encoding, from the ids alone (each id's bytes have a known length), so the
// encoder itself carries no positions and stays as fast as without them.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// The offset at which the bytes of each of `ids` begin when the bytes of
// all of them are laid end to end from 0: learned tokens count their
// length, special tokens the length of their text. Throws Error
// (invalid_argument) for an id the model does not have, and Error
// (output_too_large) when the offsets pass what an int64 holds.
std::vector<std::int64_t> byte_starts(const BytePairEncoder& encoder, std::span<const TokenId> ids,
                                      Cancellation& cancel = Cancellation::none());

// Replaces byte offsets into the UTF-8 text `utf8` by the index of the
// character holding each byte: a byte inside a multi-byte character gives
// that character's index. The offsets must not decrease and must be at most
// utf8.size() (an offset at the end gives the number of characters). For
// bytes that are not UTF-8 the result stays defined (every byte but a
// continuation byte 10xxxxxx counts as a character) but means little.
void to_character_starts(std::string_view utf8, std::span<std::int64_t> starts,
                         Cancellation& cancel = Cancellation::none());

enum class OffsetUnit { bytes, characters };

struct EncodingWithOffsets {
    std::vector<TokenId> ids;
    std::vector<std::int64_t> starts;  // one for each id
};

// `encoder.encode(data, policy)` and where each id's bytes start in `data`,
// counted in bytes or, for UTF-8 text, in characters. Throws as encode does.
EncodingWithOffsets encode_with_offsets(const BytePairEncoder& encoder, std::string_view data,
                                        const SpecialTokenPolicy& policy, OffsetUnit unit,
                                        Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
