#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/streaming/utf8_stream.hpp"

namespace Tokfen {

// Ids arriving a few at a time, as a language model emits them, turned into
// text as soon as it is complete: a token may end inside a character, whose
// first bytes are held back until the ids after it complete it. Whatever the
// ids' cut into steps, the steps' text followed by finish()'s is that of
// decoding them all at once and reading the bytes with Python's
// bytes.decode("utf-8", errors="replace") (see Utf8Stream).
//
// The decoder keeps the model it was made with: a model changed or replaced
// later (the shared pointer's owner publishing another) does not change it.
class TextStreamDecoder {
public:
    explicit TextStreamDecoder(std::shared_ptr<const BytePairEncoder> model);

    // The text that the bytes of `ids` complete, as decode gives them: a
    // special token's id gives its bytes, an id the model does not have adds
    // nothing. The view lasts until the next call. Throws std::bad_alloc,
    // changing nothing, when there is no memory for the text.
    std::string_view step(std::span<const TokenId> ids);
    std::string_view step(TokenId id) { return step(std::span(&id, 1)); }

    // Ends the text: bytes still held become one U+FFFD. Steps after it start
    // a new text. The view lasts until the next call.
    std::string_view finish();

    const BytePairEncoder& model() const { return *model_; }
    // The bytes held back, the start of a character still incomplete.
    std::span<const std::uint8_t> held() const { return utf8_.held(); }

private:
    // Writes the bytes of the model's id `id` to `utf8_`.
    void write_id(TokenId id);
    // Empties text_ for the next call, letting go of the room a long one took.
    void start_text();

    std::shared_ptr<const BytePairEncoder> model_;
    Utf8Stream utf8_;
    std::string text_;  // the last call's text, its room kept between calls
};

}  // namespace Tokfen
