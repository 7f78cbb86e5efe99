#include "tokenizer/vocabulary.hpp"

#include <algorithm>
#include <cstring>

namespace Tokfen {

namespace {

// Room for one more element, doubling the capacity when it is used up. An
// exact reserve of size + 1 would copy the whole vector on every rule.
template <typename Element>
void reserve_one_more(std::vector<Element>& items) {
    if (items.size() == items.capacity()) items.reserve(items.size() < 16 ? 32 : items.size() * 2);
}

}  // namespace

Vocabulary::Vocabulary() {
    tokens_.reserve(512);
    flat_.reserve(4096);
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        tokens_.push_back({1, flat_.size(), -1, -1, byte, byte});
        flat_.push_back(byte);
    }
    flat_.resize(flat_.size() + copy_width);  // the padding
}

ByteString Vocabulary::bytes_of(TokenId id) const {
    ByteString bytes;
    if (!contains(id)) return bytes;
    const TokenId ids[] = {id};
    append_bytes(ids, bytes);
    return bytes;
}

TokenId Vocabulary::add_merged(TokenId left, TokenId right) {
    const Token& left_token = token(left);
    const Token& right_token = token(right);
    const std::uint64_t length = left_token.length + right_token.length;
    Token merged{length, 0, left, right, left_token.first, right_token.last};
    // Everything that can fail comes first, so a failure changes nothing.
    reserve_one_more(tokens_);
    if (length <= flat_length) {
        // The new bytes go where the padding began, and the padding moves
        // behind them; the parts are flat too, being shorter still.
        const std::size_t start = flat_.size() - copy_width;
        const std::size_t end = start + length;
        if (end + copy_width > flat_.capacity()) flat_.reserve(std::max(flat_.capacity() * 2, end + copy_width));
        const Token& l = token(left);  // the references above may not survive the reserve
        const Token& r = token(right);
        flat_.resize(end + copy_width);
        std::memmove(flat_.data() + start, flat_.data() + l.flat_at, l.length);
        std::memmove(flat_.data() + start + l.length, flat_.data() + r.flat_at, r.length);
        std::memset(flat_.data() + end, 0, copy_width);
        merged.flat_at = start;
        merged.left = -1;
        merged.right = -1;
    }
    tokens_.push_back(merged);
    return static_cast<TokenId>(tokens_.size() - 1);
}

void Vocabulary::truncate(std::size_t size) noexcept {
    if (size >= tokens_.size()) return;
    // Flat tokens are laid out in id order, so the first dropped one marks
    // where the kept bytes end. Shrinking never reallocates.
    std::size_t flat_end = flat_.size() - copy_width;
    for (std::size_t id = size; id < tokens_.size(); ++id) {
        if (tokens_[id].left < 0) {
            flat_end = tokens_[id].flat_at;
            break;
        }
    }
    tokens_.resize(size);
    flat_.resize(flat_end + copy_width);
    std::memset(flat_.data() + flat_end, 0, copy_width);
}

void Vocabulary::expand(TokenId id, std::uint8_t* into) const {
    // Parts are taken left to right from an explicit stack: a token made by
    // extending another one rule after rule is a chain as deep as the rules.
    std::vector<TokenId> pending{id};
    while (!pending.empty()) {
        const Token& part = token(pending.back());
        pending.pop_back();
        if (part.left < 0) {
            std::memcpy(into, flat_.data() + part.flat_at, part.length);
            into += part.length;
        } else {
            pending.push_back(part.right);
            pending.push_back(part.left);
        }
    }
}

void Vocabulary::append_bytes(std::span<const TokenId> ids, ByteString& out) const {
    std::uint64_t total = 0;
    for (TokenId id : ids) total += length_of(id);
    const std::size_t start = out.size();
    // Room for the last copy's full width; cut back to the bytes at the end.
    out.resize(start + total + copy_width);
    std::uint8_t* cursor = out.data() + start;
    for (TokenId id : ids) {
        if (!contains(id)) continue;
        const Token& item = token(id);
        if (item.length <= copy_width) {
            // Most tokens are a few bytes: one fixed-width copy, with no
            // branch on the length, which the padding behind every flat
            // token and behind the output make safe.
            std::memcpy(cursor, flat_.data() + item.flat_at, copy_width);
        } else if (item.left < 0) {
            std::memcpy(cursor, flat_.data() + item.flat_at, item.length);
        } else {
            expand(id, cursor);
        }
        cursor += item.length;
    }
    out.resize(start + total);
}

}  // namespace Tokfen
