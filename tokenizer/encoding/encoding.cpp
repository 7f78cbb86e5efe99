#include <algorithm>
#include <string_view>

#include "tokenizer/encoding/encoding.hpp"

#include "tokenizer/platform/huge_pages.hpp"
#include "tokenizer/encoding/piece_cache.hpp"
#include "tokenizer/encoding/piece_encoder.hpp"
#include "tokenizer/encoding/piece_starts.hpp"
#include "tokenizer/encoding/text_to_tokens.hpp"
#include "tokenizer/platform/bits.hpp"

namespace Tokfen {

namespace {

// Pieces up to this length are remembered for the rest of the call; in
// running text they are the words, which repeat.
constexpr std::size_t cached_piece_length = 64;
// Bounds the cache, so a text of endless distinct words keeps memory flat.
constexpr std::size_t cache_capacity = 1 << 16;
// Text between two checkpoints, in blocks of 64 bytes: 64 KB, well under a
// millisecond of work however the text is cut into pieces.
constexpr std::size_t checkpoint_blocks = 1024;

// A piece met for the first time in the call.
TOKFEN_NEVER_INLINE void encode_and_remember(std::string_view piece, const PieceKey& key, const MergeRanks& ranks,
                                           const std::vector<MergeRule>& merges, PieceCache& cache,
                                           std::vector<TokenId>& out) {
    const std::size_t start = out.size();
    encode_piece(piece, ranks, merges, out);
    cache.insert(key, piece.data(), out.data() + start, out.size() - start);
}

}  // namespace

// Cutting the text: a token spans the place between two adjacent bytes only
// if its own bytes hold that byte pair, and a rule joining two tokens across
// that place would create such a token. Where no token holds the pair, no
// rule ever acts across the place, and every rule's pass over the whole text
// is its pass over each side on its own. So the text is cut at every such
// place and each piece encoded alone; equal pieces encode equally.
std::vector<TokenId> encode_text(std::string_view text, const EncodingTables& tables, Cancellation& cancel) {
    const std::vector<MergeRule>& merges = tables.merges;
    const MergeRanks& ranks = tables.ranks;
    if (merges.empty()) return text_to_tokens(text);

    std::vector<TokenId> out;
    // Most texts need fewer ids than this, so it is rarely outgrown; the
    // pages are only taken as ids are written.
    out.reserve(text.size() / 2 + text.size() / 8 + 16);
    advise_huge_pages(out.data(), out.capacity() * sizeof(TokenId));
    // Keyed: the pieces come from the text. The single-token pieces were
    // hashed with the process's key too.
    const HashKey& hash_key = process_hash_key();
    PieceCache cache(cache_capacity, hash_key);
    // Pieces of two bytes or more; a one-byte piece is its byte's token.
    // Inlined into the loop below: nearly every piece is found in one of the
    // two tables.
    const auto encode_one = [&](std::string_view piece) TOKFEN_ALWAYS_INLINE {
        if (piece.size() > cached_piece_length) {
            encode_piece(piece, ranks, merges, out);
            return;
        }
        const auto readable = static_cast<std::size_t>(text.data() + text.size() - piece.data());
        const PieceKey key = piece_key(piece.data(), piece.size(), readable, hash_key);
        if (const TokenId whole = tables.single_token_pieces.find(key, piece.data()); whole >= 0) {
            out.push_back(whole);
            return;
        }
        const PieceCache::Found found = cache.find(key, piece.data());
        if (found.tokens == nullptr) {
            encode_and_remember(piece, key, ranks, merges, cache, out);
            return;
        }
        out.push_back(found.tokens[0]);
        for (std::size_t k = 1; k < found.size; ++k) out.push_back(found.tokens[k]);
    };

    // The places where pieces start are found 64 at a time, without a
    // branch per byte; the pieces are then visited from one start to the next.
    std::size_t piece_begin = 0;
    for (std::size_t begin = 0; begin < text.size(); begin += 64) {
        if ((begin / 64) % checkpoint_blocks == checkpoint_blocks - 1) cancel.checkpoint();
        const std::size_t end = std::min(text.size(), begin + 64);
        std::uint64_t starts = piece_starts(text, begin, end, ranks);
        while (starts != 0) {
            const std::size_t at = begin + lowest_set_bit(starts);
            starts &= starts - 1;
            if (at == piece_begin + 1) {
                out.push_back(static_cast<unsigned char>(text[piece_begin]));
            } else if (at > piece_begin) {
                encode_one(text.substr(piece_begin, at - piece_begin));
            }
            piece_begin = at;
        }
    }
    if (piece_begin + 1 == text.size()) {
        out.push_back(static_cast<unsigned char>(text[piece_begin]));
    } else if (piece_begin < text.size()) {
        encode_one(text.substr(piece_begin));
    }
    return out;
}

std::size_t last_cut(std::string_view text, const MergeRanks& ranks) {
    for (std::size_t at = text.size(); at-- > 1;) {
        if (!ranks.joined(static_cast<std::uint8_t>(text[at - 1]), static_cast<std::uint8_t>(text[at]))) return at;
    }
    return 0;
}

}  // namespace Tokfen
