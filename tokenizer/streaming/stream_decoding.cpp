#include "tokenizer/streaming/stream_decoding.hpp"

#include "tokenizer/byte_pair_encoder.hpp"

#include <algorithm>
#include <string_view>

namespace Tokfen {

namespace {

// The piece being filled, handed on whenever it is full or the next token
// does not fit.
class ChunkSink {
public:
    ChunkSink(const WriteBytes& write, Cancellation& cancel, std::size_t chunk_size)
        : write_(write), cancel_(cancel), chunk_size_(chunk_size) {
        // Bytes are copied a little past their end before it is cut back.
        chunk_.reserve(chunk_size + Vocabulary::copy_width);
    }

    std::size_t chunk_size() const { return chunk_size_; }
    std::size_t room() const { return chunk_size_ - chunk_.size(); }

    // Adds the bytes of `ids`, `length` of them, which fit in the room left.
    void add(const Vocabulary& vocabulary, std::span<const TokenId> ids, std::size_t length) {
        const std::size_t held = chunk_.size();
        chunk_.resize(held + length + Vocabulary::copy_width);
        vocabulary.write_bytes(ids, chunk_.data() + held);
        chunk_.resize(held + length);
    }

    void append(std::string_view run) {
        while (!run.empty()) {
            const std::size_t taken = std::min(run.size(), room());
            chunk_.insert(chunk_.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(taken));
            run.remove_prefix(taken);
            if (room() == 0) flush();
        }
    }

    void flush() {
        if (chunk_.empty()) return;
        write_(chunk_);
        chunk_.clear();
        cancel_.checkpoint();
    }

private:
    const WriteBytes& write_;
    Cancellation& cancel_;
    std::size_t chunk_size_;
    ByteString chunk_;
};

}  // namespace

void decode_stream(const Vocabulary& vocabulary, std::span<const TokenId> ids, const WriteBytes& write,
                   Cancellation& cancel, std::size_t chunk_size) {
    ChunkSink sink(write, cancel, std::max<std::size_t>(chunk_size, 1));
    std::size_t at = 0;
    while (at < ids.size()) {
        // The ids from `at` on whose bytes fit in what is left of the piece
        // are copied in one call, the fast path for ordinary tokens.
        std::size_t end = at;
        std::size_t length = 0;
        for (; end < ids.size(); ++end) {
            const std::uint64_t next = vocabulary.length_of(ids[end]);
            if (next > sink.room() - length) break;
            length += static_cast<std::size_t>(next);
        }
        if (end > at) {
            sink.add(vocabulary, ids.subspan(at, end - at), length);
            at = end;
            continue;
        }
        const TokenId id = ids[at++];
        if (vocabulary.length_of(id) <= sink.chunk_size()) {
            // It fits in a piece of its own: start the next one.
            sink.flush();
            const TokenId one[] = {id};
            sink.add(vocabulary, one, static_cast<std::size_t>(vocabulary.length_of(id)));
        } else {
            // Longer than a whole piece: streamed from its parts, never built.
            vocabulary.for_each_run(id, [&](std::string_view run) {
                sink.append(run);
                return true;
            });
        }
    }
    sink.flush();
}

}  // namespace Tokfen

namespace Tokfen {

void decode_stream(const BytePairEncoder& encoder, std::span<const TokenId> ids, const WriteBytes& write,
                   Cancellation& cancel, std::size_t chunk_size) {
    // Without special tokens, the model's ids are the tokens' own numbers.
    if (encoder.special_tokens().empty()) {
        decode_stream(encoder.vocabulary(), ids, write, cancel, chunk_size);
        return;
    }
    // The ids a stretch at a time, as tokens of the vocabulary; a special
    // token's bytes are written between stretches.
    constexpr std::size_t stretch_ids = std::size_t{1} << 16;
    std::vector<TokenId> stretch;
    const auto flush = [&] {
        decode_stream(encoder.vocabulary(), stretch, write, cancel, chunk_size);
        stretch.clear();
    };
    for (const TokenId id : ids) {
        if (const SpecialToken* special = encoder.special_token_of_id(id)) {
            flush();
            write(special->bytes);
        } else if (const TokenId token = encoder.token_of_id(id); token >= 0) {
            stretch.push_back(token);
            if (stretch.size() == stretch_ids) flush();
        }
    }
    flush();
}

}  // namespace Tokfen
