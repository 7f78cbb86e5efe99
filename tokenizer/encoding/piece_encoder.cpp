#include "tokenizer/encoding/piece_encoder.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>

namespace Tokfen {

namespace {

constexpr std::int32_t no_rank = std::numeric_limits<std::int32_t>::max();

std::int32_t rank_or_max(const MergeRanks& ranks, TokenId left, TokenId right) {
    const std::int32_t rank = ranks.rank_of(left, right);
    return rank == MergeRanks::none ? no_rank : rank;
}

}  // namespace

// Short pieces (words): a scan for the first rule over an array of the
// current pairs' ranks beats any heap.
std::size_t encode_short_piece(std::string_view piece, const MergeRanks& ranks, const std::vector<MergeRule>& merges,
                               TokenId* tokens) {
    std::size_t n = piece.size();
    for (std::size_t j = 0; j < n; ++j) tokens[j] = static_cast<unsigned char>(piece[j]);

    // pair_ranks[j] is the rank of (tokens[j], tokens[j + 1]).
    std::int32_t pair_ranks[short_piece_length];
    for (std::size_t j = 0; j + 1 < n; ++j) pair_ranks[j] = rank_or_max(ranks, tokens[j], tokens[j + 1]);

    while (n > 1) {
        std::size_t best = 0;
        for (std::size_t j = 1; j + 1 < n; ++j) {
            if (pair_ranks[j] < pair_ranks[best]) best = j;  // strict: leftmost among equals
        }
        if (pair_ranks[best] == no_rank) break;
        tokens[best] = merges[static_cast<std::size_t>(pair_ranks[best])].new_id;
        for (std::size_t j = best + 1; j + 1 < n; ++j) tokens[j] = tokens[j + 1];
        for (std::size_t j = best + 1; j + 2 < n; ++j) pair_ranks[j] = pair_ranks[j + 1];
        --n;
        if (best > 0) pair_ranks[best - 1] = rank_or_max(ranks, tokens[best - 1], tokens[best]);
        if (best + 1 < n) pair_ranks[best] = rank_or_max(ranks, tokens[best], tokens[best + 1]);
    }
    return n;
}

namespace {

// Long pieces: a doubly linked list of tokens, and the places where each
// rule's pair stands gathered per rule. The rules are taken in order; a
// rule's places are visited left to right, and those whose pair has changed
// since are passed over. Joining never creates the pair of the current rule
// or of an earlier one, so every place a rule will ever have is gathered
// before its turn. Each join costs constant time plus its share of sorting
// places that arrive out of order; the rules that never occur cost nothing.
// Positions are 32-bit where the piece allows, which halves their memory.
template <typename Index>
void encode_long(std::string_view piece, const MergeRanks& ranks, const std::vector<MergeRule>& merges,
                 std::vector<TokenId>& out) {
    const auto n = static_cast<Index>(piece.size());
    constexpr Index end = std::numeric_limits<Index>::max();
    constexpr TokenId absorbed = -1;  // no rule ever creates a negative id
    std::vector<TokenId> tokens(n);
    std::vector<Index> next(n);
    std::vector<Index> prev(n);
    for (Index i = 0; i < n; ++i) {
        tokens[i] = static_cast<unsigned char>(piece[i]);
        next[i] = i + 1 < n ? i + 1 : end;
        prev[i] = i > 0 ? i - 1 : end;
    }

    std::unordered_map<std::int32_t, std::vector<Index>> places;  // rank -> left positions
    std::priority_queue<std::int32_t, std::vector<std::int32_t>, std::greater<>> pending;  // ranks with places
    auto consider = [&](Index left) {
        if (left == end || next[left] == end) return;
        const std::int32_t rank = ranks.rank_of(tokens[left], tokens[next[left]]);
        if (rank == MergeRanks::none) return;
        std::vector<Index>& at = places[rank];
        if (at.empty()) pending.push(rank);
        at.push_back(left);
    };
    for (Index i = 0; i + 1 < n; ++i) consider(i);

    while (!pending.empty()) {
        const std::int32_t rank = pending.top();
        pending.pop();
        auto found = places.find(rank);
        std::vector<Index> lefts = std::move(found->second);
        places.erase(found);
        if (!std::is_sorted(lefts.begin(), lefts.end())) std::sort(lefts.begin(), lefts.end());

        const MergeRule& rule = merges[static_cast<std::size_t>(rank)];
        for (const Index left : lefts) {
            // Passed over when a join since has absorbed or changed either token.
            if (tokens[left] != rule.left || next[left] == end) continue;
            const Index right = next[left];
            if (tokens[right] != rule.right) continue;
            tokens[left] = rule.new_id;
            tokens[right] = absorbed;
            next[left] = next[right];
            if (next[right] != end) prev[next[right]] = left;
            consider(prev[left]);
            consider(left);
        }
    }
    for (Index i = 0; i != end; i = next[i]) out.push_back(tokens[i]);
}

}  // namespace

void encode_piece(std::string_view piece, const MergeRanks& ranks, const std::vector<MergeRule>& merges,
                  std::vector<TokenId>& out) {
    if (piece.size() <= short_piece_length) {
        const std::size_t start = out.size();
        out.resize(start + piece.size());
        out.resize(start + encode_short_piece(piece, ranks, merges, out.data() + start));
    } else if (piece.size() < std::numeric_limits<std::uint32_t>::max()) {
        encode_long<std::uint32_t>(piece, ranks, merges, out);
    } else {
        encode_long<std::size_t>(piece, ranks, merges, out);
    }
}

}  // namespace Tokfen
