#include "tokenizer/vocabulary.hpp"

#include <cstring>

namespace Tokfen {

Vocabulary::Vocabulary() {
    bytes_.reserve(256 + copy_width);
    offsets_.reserve(257);
    offsets_.push_back(0);
    for (int value = 0; value < 256; ++value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        offsets_.push_back(bytes_.size());
    }
    bytes_.resize(bytes_.size() + copy_width);  // the padding
}

TokenId Vocabulary::add_merged(TokenId left, TokenId right) {
    const std::size_t left_length = length_of(left);
    const std::size_t right_length = length_of(right);
    const std::size_t left_at = contains(left) ? offsets_[static_cast<std::size_t>(left)] : 0;
    const std::size_t right_at = contains(right) ? offsets_[static_cast<std::size_t>(right)] : 0;
    offsets_.reserve(offsets_.size() + 1);  // so nothing below can fail half-way
    // The new bytes go where the padding began, and the padding moves behind
    // them. Copy by offset: growing may move the storage the sources live in.
    const std::size_t start = offsets_.back();
    const std::size_t end = start + left_length + right_length;
    bytes_.resize(end + copy_width);
    std::memmove(bytes_.data() + start, bytes_.data() + left_at, left_length);
    std::memmove(bytes_.data() + start + left_length, bytes_.data() + right_at, right_length);
    std::memset(bytes_.data() + end, 0, copy_width);
    offsets_.push_back(end);
    return static_cast<TokenId>(size() - 1);
}

void Vocabulary::append_bytes(const std::vector<TokenId>& ids, ByteString& out) const {
    std::size_t total = 0;
    for (TokenId id : ids) total += length_of(id);
    const std::size_t start = out.size();
    // Room for the last copy's full width; cut back to the bytes at the end.
    out.resize(start + total + copy_width);
    std::uint8_t* cursor = out.data() + start;
    for (TokenId id : ids) {
        if (!contains(id)) continue;
        const auto at = static_cast<std::size_t>(id);
        const std::size_t length = offsets_[at + 1] - offsets_[at];
        const std::uint8_t* token = bytes_.data() + offsets_[at];
        if (length <= copy_width) {
            // Most tokens are a few bytes: one fixed-width copy, with no
            // branch on the length, which the padding behind every token and
            // behind the output make safe.
            std::memcpy(cursor, token, copy_width);
        } else {
            std::memcpy(cursor, token, length);
        }
        cursor += length;
    }
    out.resize(start + total);
}

}  // namespace Tokfen
