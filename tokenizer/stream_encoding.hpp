#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/cancellation.hpp"

namespace Tokfen {

// Fills `into` with up to its size in bytes of the stream; 0 at its end.
using ReadBytes = std::function<std::size_t(std::span<char> into)>;
// Takes the next ids of the stream, in order.
using WriteIds = std::function<void(std::span<const TokenId> ids)>;

// Encodes a stream of any length exactly as `encode` would encode it whole,
// in memory bounded by about 2 x threads x block_size: each round reads up to
// that much, cuts it where no rule acts across the cut (see last_cut), encodes
// the parts on `threads` threads and writes their ids in order, carrying the
// bytes after the last cut into the next round. Only a stretch with no cut at
// all (a run no learned token can be split out of) is read whole.
void encode_stream(const BytePairEncoder& encoder, const ReadBytes& read, const WriteIds& write, unsigned threads,
                   Cancellation& cancel = Cancellation::none(), std::size_t block_size = std::size_t{8} << 20);

}  // namespace Tokfen
