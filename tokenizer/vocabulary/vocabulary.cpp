#include "tokenizer/vocabulary/vocabulary.hpp"
#include "tokenizer/platform/bits.hpp"
#include "tokenizer/error.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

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
    ByteString& flat = flat_.to_change();
    flat.reserve(4096);
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        tokens_.push_back(flat_token(1, flat.size(), byte, byte));
        flat.push_back(byte);
    }
    flat.resize(flat.size() + copy_width);  // the padding
}

ByteString Vocabulary::bytes_of(TokenId id) const {
    ByteString bytes;
    if (!contains(id)) return bytes;
    const TokenId ids[] = {id};
    append_bytes(ids, bytes);
    return bytes;
}

ByteString Vocabulary::prefix_of(TokenId id, std::size_t count) const {
    ByteString bytes;
    if (!contains(id)) return bytes;
    for_each_run(id, [&](std::string_view run) {
        const std::size_t taken = std::min(run.size(), count - bytes.size());
        bytes.insert(bytes.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(taken));
        return bytes.size() < count;
    });
    return bytes;
}

TokenId Vocabulary::add_merged(TokenId left, TokenId right) {
    if (!can_merge(left, right)) {
        throw Error(ErrorKind::invalid_model, "the token would hold " +
                                std::to_string(std::uint64_t{token(left).length} + token(right).length) +
                                " bytes, more than the " + std::to_string(max_token_length) + " a token may hold");
    }
    const Token& left_token = token(left);
    const Token& right_token = token(right);
    const std::uint64_t length = std::uint64_t{left_token.length} + right_token.length;
    Token merged{static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32 | static_cast<std::uint32_t>(right),
                 static_cast<std::uint32_t>(length), left_token.first, right_token.last, false};
    // Everything that can fail comes first, so a failure changes nothing.
    reserve_one_more(tokens_);
    if (length <= flat_length) {
        // The new bytes go where the padding began, and the padding moves
        // behind them; the parts are flat too, being shorter still.
        ByteString& flat = flat_.to_change();
        const std::size_t start = flat.size() - copy_width;
        const std::size_t end = start + length;
        if (end + copy_width > flat.capacity()) flat.reserve(std::max(flat.capacity() * 2, end + copy_width));
        const Token& l = token(left);  // the references above may not survive the reserve
        const Token& r = token(right);
        flat.resize(end + copy_width);
        std::memmove(flat.data() + start, flat.data() + l.at, l.length);
        std::memmove(flat.data() + start + l.length, flat.data() + r.at, r.length);
        std::memset(flat.data() + end, 0, copy_width);
        merged.at = start;
        merged.flat = true;
    }
    tokens_.push_back(merged);
    return static_cast<TokenId>(tokens_.size() - 1);
}

TokenId Vocabulary::add_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > max_token_length) {
        throw Error(ErrorKind::invalid_model, "a token holds " + std::to_string(bytes.size()) +
                                                  " bytes; a token holds 1 to " + std::to_string(max_token_length));
    }
    reserve_one_more(tokens_);
    ByteString& flat = flat_.to_change();
    const std::size_t start = flat.size() - copy_width;
    const std::size_t end = start + bytes.size();
    if (end + copy_width > flat.capacity()) flat.reserve(std::max(flat.capacity() * 2, end + copy_width));
    flat.resize(end + copy_width);
    std::memcpy(flat.data() + start, bytes.data(), bytes.size());
    std::memset(flat.data() + end, 0, copy_width);
    tokens_.push_back(flat_token(bytes.size(), start, bytes.front(), bytes.back()));
    return static_cast<TokenId>(tokens_.size() - 1);
}

void Vocabulary::truncate(std::size_t size) noexcept {
    if (size >= tokens_.size()) return;
    if (flat_.shared()) {
        // Another holder reads these bytes; what follows the kept tokens is
        // never read, and the next addition copies the buffer anyway.
        tokens_.resize(size);
        return;
    }
    // Flat tokens are laid out in id order, so the first dropped one marks
    // where the kept bytes end. Shrinking never reallocates.
    std::size_t flat_end = flat_.size() - copy_width;
    for (std::size_t id = size; id < tokens_.size(); ++id) {
        if (tokens_[id].flat) {
            flat_end = tokens_[id].at;
            break;
        }
    }
    ByteString& flat = flat_.to_change();  // not shared: no copy
    tokens_.resize(size);
    flat.resize(flat_end + copy_width);
    std::memset(flat.data() + flat_end, 0, copy_width);
}

void Vocabulary::expand(TokenId id, std::uint8_t* into) const {
    for_each_run(id, [&](std::string_view run) {
        std::memcpy(into, run.data(), run.size());
        into += run.size();
        return true;
    });
}

std::uint64_t Vocabulary::total_length(std::span<const TokenId> ids) const {
    // Each length is below 2^32, so the sum cannot wrap before 2^32 ids;
    // it is checked all the same, being cheap beside the copies.
    std::uint64_t total = 0;
    for (TokenId id : ids) {
        if (!checked_add(total, length_of(id), total)) {
            throw Error(ErrorKind::output_too_large, "the ids stand for 2^64 bytes or more");
        }
    }
    return total;
}

std::size_t Vocabulary::output_length(std::span<const TokenId> ids, std::size_t held) const {
    const std::uint64_t total = total_length(ids);
    if (total > ByteString().max_size() - held - copy_width) {
        throw Error(ErrorKind::output_too_large, "the ids stand for " + std::to_string(total) +
                                " bytes, more than one byte string can hold");
    }
    return static_cast<std::size_t>(total);
}

std::uint8_t* Vocabulary::write_bytes(std::span<const TokenId> ids, std::uint8_t* cursor) const {
    // Read once: the bytes written may alias anything, the buffer's address too.
    const std::uint8_t* const flat = flat_.data();
    for (TokenId id : ids) {
        if (!contains(id)) continue;
        const Token& item = token(id);
        if (item.length <= copy_width) {
            // Most tokens are a few bytes: one fixed-width copy, with no
            // branch on the length, which the padding behind every flat
            // token and behind the output make safe.
            std::memcpy(cursor, flat + item.at, copy_width);
        } else if (item.flat) {
            std::memcpy(cursor, flat + item.at, item.length);
        } else {
            expand(id, cursor);
        }
        cursor += item.length;
    }
    return cursor;
}

void Vocabulary::append_bytes(std::span<const TokenId> ids, ByteString& out) const {
    const std::size_t total = output_length(ids, out.size());
    const std::size_t start = out.size();
    // Room for the last copy's full width; cut back to the bytes at the end.
    out.resize(start + total + copy_width);
    write_bytes(ids, out.data() + start);
    out.resize(start + total);
}

}  // namespace Tokfen
