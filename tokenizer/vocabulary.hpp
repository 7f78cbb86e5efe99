#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen {

// The bytes of every token, ids 0 .. size()-1, stored back to back so that
// decoding is a run of plain copies.
class Vocabulary {
public:
    // The 256 base tokens: id b holds the one byte b.
    Vocabulary();

    std::size_t size() const { return offsets_.size() - 1; }
    bool contains(TokenId id) const { return id >= 0 && static_cast<std::size_t>(id) < size(); }

    // The bytes of a known id; empty for any other id.
    std::span<const std::uint8_t> bytes_of(TokenId id) const {
        if (!contains(id)) return {};
        const auto at = static_cast<std::size_t>(id);
        return {bytes_.data() + offsets_[at], offsets_[at + 1] - offsets_[at]};
    }
    std::size_t length_of(TokenId id) const { return bytes_of(id).size(); }

    // Adds the next id, standing for `left`'s bytes followed by `right`'s.
    TokenId add_merged(TokenId left, TokenId right);

    // Appends the bytes of `ids` to `out`; unknown ids add nothing.
    void append_bytes(const std::vector<TokenId>& ids, ByteString& out) const;

private:
    // Decoding copies this many bytes at once for any shorter token; the
    // buffer keeps as many bytes of padding behind the last token for it.
    static constexpr std::size_t copy_width = 16;

    ByteString bytes_;
    std::vector<std::size_t> offsets_;  // token k is bytes_[offsets_[k], offsets_[k + 1])
};

}  // namespace Tokfen
