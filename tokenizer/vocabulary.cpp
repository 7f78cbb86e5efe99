#include "tokenizer/vocabulary.hpp"

#include <cstring>

namespace Tokfen {

Vocabulary::Vocabulary() {
    bytes_.reserve(256);
    offsets_.reserve(257);
    offsets_.push_back(0);
    for (int value = 0; value < 256; ++value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        offsets_.push_back(bytes_.size());
    }
}

TokenId Vocabulary::add_merged(TokenId left, TokenId right) {
    const std::size_t left_length = length_of(left);
    const std::size_t right_length = length_of(right);
    const std::size_t left_at = contains(left) ? offsets_[static_cast<std::size_t>(left)] : 0;
    const std::size_t right_at = contains(right) ? offsets_[static_cast<std::size_t>(right)] : 0;
    offsets_.reserve(offsets_.size() + 1);  // so nothing below can fail half-way
    // Copy by offset: appending may move the storage the sources live in.
    const std::size_t start = bytes_.size();
    bytes_.resize(start + left_length + right_length);
    std::memcpy(bytes_.data() + start, bytes_.data() + left_at, left_length);
    std::memcpy(bytes_.data() + start + left_length, bytes_.data() + right_at, right_length);
    offsets_.push_back(bytes_.size());
    return static_cast<TokenId>(size() - 1);
}

void Vocabulary::truncate(std::size_t count) {
    if (count >= size()) return;
    offsets_.resize(count + 1);
    bytes_.resize(offsets_.back());
}

void Vocabulary::append_bytes(const std::vector<TokenId>& ids, ByteString& out) const {
    std::size_t total = 0;
    for (TokenId id : ids) total += length_of(id);
    const std::size_t start = out.size();
    out.resize(start + total);
    std::uint8_t* cursor = out.data() + start;
    for (TokenId id : ids) {
        const auto token = bytes_of(id);
        if (token.empty()) continue;  // unknown id: its view has no storage to copy from
        std::memcpy(cursor, token.data(), token.size());
        cursor += token.size();
    }
}

}  // namespace Tokfen
