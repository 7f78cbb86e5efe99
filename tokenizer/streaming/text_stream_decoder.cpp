#include "tokenizer/streaming/text_stream_decoder.hpp"

#include <cstddef>
#include <utility>

namespace Tokfen {

namespace {

// The room kept between calls: what the texts of a few hundred tokens take,
// so that one step does not allocate; a longer text's room is given back.
constexpr std::size_t kept_room = std::size_t{1} << 12;

}  // namespace

TextStreamDecoder::TextStreamDecoder(std::shared_ptr<const BytePairEncoder> model) : model_(std::move(model)) {
    text_.reserve(kept_room);
}

void TextStreamDecoder::start_text() {
    if (text_.capacity() > kept_room) {
        std::string().swap(text_);
        text_.reserve(kept_room);
    }
    text_.clear();
}

void TextStreamDecoder::write_id(TokenId id) {
    const BytePairEncoder& model = *model_;
    const TokenId token = model.token_of_id(id);
    if (token < 0) {
        if (const SpecialToken* special = model.special_token_of_id(id)) utf8_.write(special->bytes, text_);
        return;  // an id the model does not have adds nothing
    }
    const Vocabulary& vocabulary = model.vocabulary();
    if (vocabulary.length_of(token) <= Vocabulary::flat_length) {
        utf8_.write(vocabulary.flat_bytes_of(token), text_);
    } else {
        // A long token is kept as its parts: its bytes a run at a time.
        vocabulary.for_each_run(token, [&](std::string_view run) {
            utf8_.write(run, text_);
            return true;
        });
    }
}

std::string_view TextStreamDecoder::step(std::span<const TokenId> ids) {
    start_text();
    const Utf8Stream before = utf8_;
    try {
        for (const TokenId id : ids) write_id(id);
    } catch (...) {
        utf8_ = before;
        text_.clear();
        throw;
    }
    return text_;
}

std::string_view TextStreamDecoder::finish() {
    start_text();
    utf8_.finish(text_);  // the room reserved holds the one replacement
    return text_;
}

}  // namespace Tokfen
