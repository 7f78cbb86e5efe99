#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen {

// Fills `into` with up to its size in bytes of the stream; 0 at its end.
using ReadBytes = std::function<std::size_t(std::span<char> into)>;
// Takes the next ids of the stream, in order.
using WriteIds = std::function<void(std::span<const TokenId> ids)>;

// Thrown by encode_stream for a stretch of the stream with no place to cut
// that is longer than its limit, where the model's tokens are too long for a
// safe place to be found inside it, or which is one word of a model that
// splits texts into words: an Error of kind uncut_too_long that also tells
// where the stretch begins.
class UncutStretchTooLong : public Error {
public:
    struct OneWord {};
    UncutStretchTooLong(std::uint64_t start, std::size_t limit);
    UncutStretchTooLong(std::uint64_t start, std::size_t limit, OneWord);
    // Where the stretch begins in the stream.
    std::uint64_t start() const { return start_; }

private:
    std::uint64_t start_;
};

// Encodes a stream of any length exactly as `encode` would encode it whole,
// holding only a bounded part of it: each round reads up to `block_size`
// bytes per thread, cuts them where no rule acts across the cut (see
// last_cut), encodes the parts on up to `threads` threads (0: one per core;
// never more than the cores) and writes their ids in order, carrying the
// bytes after the last cut into the next round.
//
// A stretch with no such cut (a run of spaces, where the model has learned
// two spaces) is cut at a token boundary that encoding a window of its start
// shows to be one of the whole stream too (see stream_encoding.cpp for why
// that is exact). Only with a model whose tokens are so long that no such
// boundary can be shown within `uncut_limit` bytes is a stretch read whole,
// and one longer than that is refused (UncutStretchTooLong) before it is
// encoded. A model that splits texts into words encodes each word whole:
// a word longer than `uncut_limit` is refused in the same way. Buffers grow
// with what is read, never beyond these bounds.
void encode_stream(const BytePairEncoder& encoder, const ReadBytes& read, const WriteIds& write, unsigned threads,
                   Cancellation& cancel = Cancellation::none(), std::size_t block_size = std::size_t{1} << 20,
                   std::size_t uncut_limit = std::size_t{16} << 20);

}  // namespace Tokfen
