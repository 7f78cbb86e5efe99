#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/types.hpp"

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
    std::string_view flat_bytes_of(TokenId id) const {
        return {reinterpret_cast<const char*>(flat_.data() + token(id).flat_at), static_cast<std::size_t>(token(id).length)};
    }

    // Adds the next id, standing for `left`'s bytes followed by `right`'s
    // (both known ids).
    TokenId add_merged(TokenId left, TokenId right);

    // Drops every id from `size` on, undoing the additions since the
    // vocabulary had that size.
    void truncate(std::size_t size) noexcept;

    // Appends the bytes of `ids` to `out`; unknown ids add nothing.
    void append_bytes(std::span<const TokenId> ids, ByteString& out) const;

private:
    // Decoding copies this many bytes at once for any shorter flat token;
    // the buffer keeps as many bytes of padding behind the last token for it.
    static constexpr std::size_t copy_width = 16;

    struct Token {
        std::uint64_t length;
        std::uint64_t flat_at;  // offset in flat_; only for flat tokens
        TokenId left;           // the parts of a long token; -1 for flat ones
        TokenId right;
        std::uint8_t first;
        std::uint8_t last;
    };

    const Token& token(TokenId id) const { return tokens_[static_cast<std::size_t>(id)]; }
    // Writes the bytes of the long token `id` at `into`.
    void expand(TokenId id, std::uint8_t* into) const;

    std::vector<Token> tokens_;
    ByteString flat_;
};

}  // namespace Tokfen
