#include <string_view>
#include <unordered_map>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/keyed_hash.hpp"
#include "tokenizer/text_to_tokens.hpp"
#include "tokenizer/piece_encoder.hpp"

namespace Tokfen {

namespace {

// Pieces up to this length are remembered for the rest of the call; in
// running text they are the words, which repeat.
constexpr std::size_t cached_piece_length = 32;
// Bounds the cache, so a text of endless distinct words keeps memory flat.
constexpr std::size_t cache_capacity = 1 << 16;
// Pieces between two checkpoints: well under a millisecond of work.
constexpr std::size_t checkpoint_pieces = 4096;

struct CachedTokens {
    std::size_t begin;
    std::size_t count;
};

}  // namespace

// Cutting the text: a token spans the place between two adjacent bytes only
// if its own bytes hold that byte pair, and a rule joining two tokens across
// that place would create such a token. Where no token holds the pair, no
// rule ever acts across the place, and every rule's pass over the whole text
// is its pass over each side on its own. So the text is cut at every such
// place and each piece encoded alone; equal pieces encode equally.
std::vector<TokenId> BytePairEncoder::encode(std::string_view text, Cancellation& cancel) const {
    if (merges_.empty()) return text_to_tokens(text);

    std::vector<TokenId> out;
    out.reserve(text.size() / 2 + 16);
    // Keyed: the pieces come from the text.
    std::unordered_map<std::string_view, CachedTokens, KeyedBytesHash> cache;
    std::vector<TokenId> cached;  // tokens of the cached pieces, back to back

    std::size_t pieces = 0;
    std::size_t piece_begin = 0;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && ranks_.joined(static_cast<std::uint8_t>(text[i - 1]),
                                             static_cast<std::uint8_t>(text[i]))) {
            continue;
        }
        const std::string_view piece = text.substr(piece_begin, i - piece_begin);
        piece_begin = i;
        if (++pieces % checkpoint_pieces == 0) cancel.checkpoint();
        if (piece.size() == 1) {
            out.push_back(static_cast<unsigned char>(piece[0]));
        } else if (piece.size() > cached_piece_length) {
            encode_piece(piece, ranks_, merges_, out);
        } else if (auto found = cache.find(piece); found != cache.end()) {
            out.insert(out.end(), cached.begin() + static_cast<std::ptrdiff_t>(found->second.begin),
                       cached.begin() + static_cast<std::ptrdiff_t>(found->second.begin + found->second.count));
        } else {
            const std::size_t start = out.size();
            encode_piece(piece, ranks_, merges_, out);
            if (cache.size() == cache_capacity) {
                cache.clear();
                cached.clear();
            }
            cache.emplace(piece, CachedTokens{cached.size(), out.size() - start});
            cached.insert(cached.end(), out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
        }
    }
    return out;
}

std::size_t BytePairEncoder::last_cut(std::string_view text) const {
    for (std::size_t at = text.size(); at-- > 1;) {
        if (!ranks_.joined(static_cast<std::uint8_t>(text[at - 1]), static_cast<std::uint8_t>(text[at]))) return at;
    }
    return 0;
}

}  // namespace Tokfen
