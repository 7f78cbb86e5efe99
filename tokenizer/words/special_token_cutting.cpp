/*
 * Finds the earliest special token in a text, and the longest one where several start at the same
 * place. The constructor gathers the first bytes and the distinct lengths of the tokens; find()
 * jumps between possible first bytes with next_candidate() and tries the lengths there.
 */
#include "tokenizer/words/special_token_cutting.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "tokenizer/error.hpp"

namespace Tokfen {

SpecialTokenSet::SpecialTokenSet(std::span<const ByteString> tokens) {
    // The tokens are all checked before one is stored, because front() below needs at least one
    // byte.
    for (const ByteString& token : tokens) {
        if (token.empty()) throw Error(ErrorKind::invalid_argument, "a special token cannot be empty");
    }
    for (const ByteString& token : tokens) {
        tokens_.emplace(token.begin(), token.end());
        first_bytes_[token.front()] = true;
        if (std::find(lengths_.begin(), lengths_.end(), token.size()) == lengths_.end()) {
            lengths_.push_back(token.size());
        }
        longest_ = std::max(longest_, token.size());
    }
    // Longest first decides ties in find(): with "<a" and "<a>" the lengths are 3, 2, so "x<a>"
    // gives a token at 1 of length 3.
    std::sort(lengths_.begin(), lengths_.end(), std::greater<>());
    if (std::count(first_bytes_.begin(), first_bytes_.end(), true) == 1) {
        first_byte_ = static_cast<int>(std::find(first_bytes_.begin(), first_bytes_.end(), true) - first_bytes_.begin());
    }
}

std::size_t SpecialTokenSet::next_candidate(std::string_view text, std::size_t from, std::size_t limit) const {
    if (first_byte_ >= 0) {
        // Most sets share one first byte ('<' of "<|endoftext|>"): memchr
        // skips the text between its occurrences many bytes at a time.
        const void* found = std::memchr(text.data() + from, first_byte_, limit - from);
        return found == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    }
    while (from < limit && !first_bytes_[static_cast<std::uint8_t>(text[from])]) ++from;
    return from;
}

std::optional<TokenOccurrence> SpecialTokenSet::find(std::string_view text, std::size_t from,
                                                     std::size_t limit) const {
    if (empty()) return std::nullopt;
    // Bounds where a token may start, not where it ends: starts_at() gets the whole text.
    limit = std::min(limit, text.size());
    for (std::size_t at = from; at < limit; ++at) {
        at = next_candidate(text, at, limit);
        if (at == limit) break;
        for (std::size_t length : lengths_) {
            if (starts_at(text, at, length)) return TokenOccurrence{at, length};
        }
    }
    return std::nullopt;
}

}  // namespace Tokfen
