#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/types.hpp"
#include "tokenizer/vocabulary/shared_bytes.hpp"

namespace Tokfen {

// The bytes of every token, ids 0 .. size()-1.
//
// Short tokens keep their bytes back to back in one flat buffer, so decoding
// them is a run of plain copies. A long token keeps only its two parts and is
// expanded when decoded: a word with no delimiter trained to exhaustion makes
// its leftmost token one step longer per rule, and storing every such token
// in full would take memory quadratic in the word's length. With parts, the
// vocabulary takes a fixed size per token plus at most `flat_length` bytes.
class Vocabulary {
public:
    // Tokens up to this length are stored flat.
    static constexpr std::size_t flat_length = 32;
    // No token is longer: it is the most bytes the distinct words of a
    // corpus may hold, so training never reaches it. A rule that would make a
    // longer token (only a crafted model can hold one) is refused, which
    // keeps every length and every sum of two lengths far from wrapping.
    static constexpr std::uint64_t max_token_length = 0xFFFF'FFFEull;  // 2^32 - 2

    // The 256 base tokens: id b holds the one byte b.
    Vocabulary();

    std::size_t size() const { return tokens_.size(); }
    bool contains(TokenId id) const { return id >= 0 && static_cast<std::size_t>(id) < size(); }

    // The number of bytes of a known id; 0 for any other id.
    std::uint64_t length_of(TokenId id) const { return contains(id) ? token(id).length : 0; }
    // The first and last byte of a known id.
    std::uint8_t first_byte(TokenId id) const { return token(id).first; }
    std::uint8_t last_byte(TokenId id) const { return token(id).last; }

    // The bytes of a known id; empty for any other id.
    ByteString bytes_of(TokenId id) const;
    // The same without a copy, for a known id of at most flat_length bytes;
    // the view lasts until the vocabulary next changes.
    std::string_view flat_bytes_of(TokenId id) const { return flat_bytes_of_flat(token(id)); }

    // The bytes of the known id `id` in order, as views handed to
    // `emit(std::string_view) -> bool`, each of at most flat_length bytes
    // (or one whole token added by add_bytes);
    // stops early when `emit` returns false. Needs memory in proportion to
    // how deeply the token is built of parts, never to its length, so even
    // the longest token can be shown in part or streamed. Returns whether it
    // went to the end. The views last until the vocabulary next changes.
    template <typename Emit>
    bool for_each_run(TokenId id, Emit&& emit) const;
    // Up to `count` first bytes of a known id; empty for any other id.
    ByteString prefix_of(TokenId id, std::size_t count) const;

    // Whether joining `left` and `right` (both known ids) makes a token of at
    // most max_token_length bytes.
    bool can_merge(TokenId left, TokenId right) const {
        return std::uint64_t{token(left).length} + token(right).length <= max_token_length;
    }
    // Adds the next id, standing for `left`'s bytes followed by `right`'s
    // (both known ids). Throws std::length_error, changing nothing, when the
    // new token would be longer than max_token_length.
    TokenId add_merged(TokenId left, TokenId right);

    // Adds the next id, standing for `bytes` (a token of a vocabulary made
    // elsewhere, given whole): kept flat whatever its length, so its runs
    // (for_each_run) may be longer than flat_length. Throws std::length_error
    // (Error, invalid_model) for an empty token or one longer than
    // max_token_length.
    TokenId add_bytes(std::span<const std::uint8_t> bytes);

    // Room for `size` ids in all, and for `flat_bytes` more bytes of tokens
    // added whole (add_bytes).
    void reserve(std::size_t size, std::size_t flat_bytes = 0) {
        tokens_.reserve(size);
        if (flat_bytes > 0) flat_.to_change().reserve(flat_.size() + flat_bytes);
    }

    // The buffer of the flat tokens' bytes, to share: a table that finds
    // tokens by their bytes reads them there rather than from a copy. A
    // change of the vocabulary copies the buffer first while it is shared.
    // It ends in copy_width bytes that are no token's.
    const SharedBytes& flat_buffer() const { return flat_; }
    // Where the bytes of the flat token `id` start in that buffer.
    std::size_t flat_offset_of(TokenId id) const { return static_cast<std::size_t>(token(id).at); }

    // Drops every id from `size` on, undoing the additions since the
    // vocabulary had that size. (A buffer shared with another holder keeps
    // the dropped tokens' bytes, unused: shrinking needs no memory.)
    void truncate(std::size_t size) noexcept;

    // The number of bytes `ids` stand for. Throws std::length_error when the
    // total is beyond what a byte string can hold.
    std::uint64_t total_length(std::span<const TokenId> ids) const;
    // The same, checked to fit, with room to spare for the last copy, in a
    // byte string already holding `held` bytes; throws std::length_error.
    std::size_t output_length(std::span<const TokenId> ids, std::size_t held = 0) const;
    // Appends the bytes of `ids` to `out`; unknown ids add nothing. Throws
    // std::length_error as total_length does, or std::bad_alloc.
    void append_bytes(std::span<const TokenId> ids, ByteString& out) const;
    // Writes the bytes of `ids` at `cursor`, which has room for them and
    // copy_width bytes more (see output_length); returns where they end.
    std::uint8_t* write_bytes(std::span<const TokenId> ids, std::uint8_t* cursor) const;

    // Decoding copies this many bytes at once for any shorter flat token;
    // the buffer keeps as many bytes of padding behind the last token for it,
    // and an output reserved with as much room is filled without growing.
    static constexpr std::size_t copy_width = 16;

private:
    // Sixteen bytes a token: an imported vocabulary holds millions.
    struct Token {
        std::uint64_t at;  // flat: the offset in flat_; long: left << 32 | right
        std::uint32_t length;
        std::uint8_t first;
        std::uint8_t last;
        bool flat;

        TokenId left() const { return static_cast<TokenId>(at >> 32); }
        TokenId right() const { return static_cast<TokenId>(at & 0xFFFF'FFFFu); }
    };
    static_assert(sizeof(Token) == 16);
    static Token flat_token(std::size_t length, std::size_t at, std::uint8_t first, std::uint8_t last) {
        return {at, static_cast<std::uint32_t>(length), first, last, true};
    }

    const Token& token(TokenId id) const { return tokens_[static_cast<std::size_t>(id)]; }
    std::string_view flat_bytes_of_flat(const Token& flat) const {
        return {reinterpret_cast<const char*>(flat_.data() + flat.at), static_cast<std::size_t>(flat.length)};
    }
    // Writes the bytes of the long token `id` at `into`.
    void expand(TokenId id, std::uint8_t* into) const;

    std::vector<Token> tokens_;
    SharedBytes flat_;
};

template <typename Emit>
bool Vocabulary::for_each_run(TokenId id, Emit&& emit) const {
    // Parts are taken left to right from an explicit stack: a token made by
    // extending another one rule after rule is a chain as deep as the rules.
    std::vector<TokenId> pending{id};
    while (!pending.empty()) {
        const Token& part = token(pending.back());
        pending.pop_back();
        if (part.flat) {
            if (!emit(flat_bytes_of_flat(part))) return false;
        } else {
            pending.push_back(part.right());
            pending.push_back(part.left());
        }
    }
    return true;
}

}  // namespace Tokfen
