#include "tokenizer/encoding/piece_encoder.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <span>
#include <unordered_map>

#include "tokenizer/encoding/first_stage_tables.hpp"
#include "tokenizer/encoding/pair_memo.hpp"

namespace Tokfen {

namespace {

constexpr std::uint64_t no_merge = MergeRanks::no_merge;

// Pieces longer than short_piece_length up to this are joined by a heap of
// their pairs even when rules are given: a superword model's phrases are too
// short for gathering the places of each rule in a map to pay.
constexpr std::size_t heap_piece_length = 4096;

// How the joins below ask for a pair's merge: the pair table itself, or
// through a thread's memo of its last answers.
struct DirectPairs {
    const MergeRanks& ranks;
    std::uint64_t merge_of(TokenId left, TokenId right) const { return ranks.merge_of(left, right); }
};
struct MemoizedPairs {
    const MergeRanks& ranks;
    PairMemo& memo;
    TOKFEN_ALWAYS_INLINE std::uint64_t merge_of(TokenId left, TokenId right) const {
        return memo.merge_of(left, right, ranks);
    }
};

// After a superword model's first stage: pairs that no second-stage rule
// can join are answered without a lookup.
struct SecondStagePairs {
    MemoizedPairs pairs;
    const FirstStageTables& tables;
    TOKFEN_ALWAYS_INLINE std::uint64_t merge_of(TokenId left, TokenId right) const {
        return tables.may_join(left, right) ? pairs.merge_of(left, right) : no_merge;
    }
};

}  // namespace

namespace {

// Short pieces (words): a scan for the lowest rank over an array of the
// current pairs' merges beats any heap. A merge packs the rank above the
// token it makes, so the smallest integer is the lowest rank.
// Joins the `n` tokens at `tokens` (at most short_piece_length) in place;
// returns how many are left.
template <typename Pairs>
std::size_t join_short(TokenId* tokens, std::size_t n, const Pairs& pairs) {
    // pair_merges[j] is the merge of (tokens[j], tokens[j + 1]).
    std::uint64_t pair_merges[short_piece_length];
    for (std::size_t j = 0; j + 1 < n; ++j) pair_merges[j] = pairs.merge_of(tokens[j], tokens[j + 1]);

    while (n > 1) {
        std::size_t best = 0;
        for (std::size_t j = 1; j + 1 < n; ++j) {
            if (pair_merges[j] < pair_merges[best]) best = j;  // strict: leftmost among equals
        }
        if (pair_merges[best] == no_merge) break;
        tokens[best] = MergeRanks::token_of(pair_merges[best]);
        for (std::size_t j = best + 1; j + 1 < n; ++j) tokens[j] = tokens[j + 1];
        for (std::size_t j = best + 1; j + 2 < n; ++j) pair_merges[j] = pair_merges[j + 1];
        --n;
        if (best > 0) pair_merges[best - 1] = pairs.merge_of(tokens[best - 1], tokens[best]);
        if (best + 1 < n) pair_merges[best] = pairs.merge_of(tokens[best], tokens[best + 1]);
    }
    return n;
}

template <typename Pairs>
std::size_t encode_short_piece_with(std::string_view piece, const Pairs& pairs, TokenId* tokens) {
    for (std::size_t j = 0; j < piece.size(); ++j) tokens[j] = static_cast<unsigned char>(piece[j]);
    return join_short(tokens, piece.size(), pairs);
}

// A long piece's tokens as a doubly linked list over their first byte's
// position, so that a join takes constant time wherever it falls.
template <typename Index>
struct LinkedTokens {
    static constexpr Index end = std::numeric_limits<Index>::max();
    std::vector<TokenId> tokens;  // at each token's first position; -1 once absorbed
    std::vector<Index> next;
    std::vector<Index> prev;

    explicit LinkedTokens(std::string_view piece)
        : tokens(piece.size()), next(piece.size()), prev(piece.size()) {
        for (std::size_t i = 0; i < piece.size(); ++i) tokens[i] = static_cast<unsigned char>(piece[i]);
        link();
    }
    // Over tokens already joined: positions are then the tokens' own.
    explicit LinkedTokens(std::span<const TokenId> given)
        : tokens(given.begin(), given.end()), next(given.size()), prev(given.size()) {
        link();
    }
    void link() {
        const auto n = static_cast<Index>(tokens.size());
        for (Index i = 0; i < n; ++i) {
            next[i] = i + 1 < n ? i + 1 : end;
            prev[i] = i > 0 ? i - 1 : end;
        }
    }
    // Joins the token at `left` and the next one into `new_id`.
    void join(Index left, TokenId new_id) {
        const Index right = next[left];
        tokens[left] = new_id;
        tokens[right] = -1;  // no pair ever makes a negative id
        next[left] = next[right];
        if (next[right] != end) prev[next[right]] = left;
    }
    void append_to(std::vector<TokenId>& out) const {
        for (Index i = 0; i != end; i = next[i]) out.push_back(tokens[i]);
    }
};

// Long pieces: a doubly linked list of tokens, and the places where each
// rule's pair stands gathered per rule. The rules are taken in order; a
// rule's places are visited left to right, and those whose pair has changed
// since are passed over. Joining never creates the pair of the current rule
// or of an earlier one, so every place a rule will ever have is gathered
// before its turn. Each join costs constant time plus its share of sorting
// places that arrive out of order; the rules that never occur cost nothing.
// Positions are 32-bit where the piece allows, which halves their memory.
template <typename Index>
void encode_long_in_rule_order(std::string_view piece, const MergeRanks& ranks, const std::vector<MergeRule>& merges,
                               std::vector<TokenId>& out) {
    const auto n = static_cast<Index>(piece.size());
    constexpr Index end = LinkedTokens<Index>::end;
    LinkedTokens<Index> list(piece);
    std::vector<TokenId>& tokens = list.tokens;
    const std::vector<Index>& next = list.next;
    const std::vector<Index>& prev = list.prev;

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
            list.join(left, rule.new_id);
            consider(prev[left]);
            consider(left);
        }
    }
    list.append_to(out);
}

// Long pieces of a vocabulary whose ranks follow no rule order: a joined
// pair may make a pair of lower rank than its own. Every pair present is in
// a heap ordered by rank, then by position (positions keep the text's
// order), so the top is the lowest-ranked pair, the leftmost among equals.
// An entry whose two tokens have changed since it was pushed is stale and
// passed over: a position's token only ever grows, so the entry's tokens
// still standing there means its pair still stands there.
template <typename Index, typename Pairs, typename Start>
void encode_long_by_rank(const Start& start, const Pairs& pairs, std::vector<TokenId>& out) {
    constexpr Index end = LinkedTokens<Index>::end;
    LinkedTokens<Index> list(start);
    const auto n = static_cast<Index>(list.tokens.size());
    const std::vector<TokenId>& tokens = list.tokens;
    const std::vector<Index>& next = list.next;
    const std::vector<Index>& prev = list.prev;
    struct Entry {
        std::uint64_t merge;
        Index left;
        TokenId left_token;
        TokenId right_token;
        // The heap's top is the greatest: the lowest rank, then the leftmost.
        bool operator<(const Entry& other) const {
            return merge != other.merge ? merge > other.merge : left > other.left;
        }
    };
    std::priority_queue<Entry> heap;
    auto consider = [&](Index left) {
        if (left == end || next[left] == end) return;
        const std::uint64_t merge = pairs.merge_of(tokens[left], tokens[next[left]]);
        if (merge != MergeRanks::no_merge) heap.push({merge, left, tokens[left], tokens[next[left]]});
    };
    for (Index i = 0; i + 1 < n; ++i) consider(i);

    while (!heap.empty()) {
        const Entry top = heap.top();
        heap.pop();
        const Index left = top.left;
        if (tokens[left] != top.left_token || next[left] == end) continue;
        const Index right = next[left];
        if (tokens[right] != top.right_token) continue;
        list.join(left, MergeRanks::token_of(top.merge));
        consider(prev[left]);
        consider(left);
    }
    list.append_to(out);
}

template <typename Index, typename Pairs>
void encode_long(std::string_view piece, const MergeRanks& ranks, const Pairs& pairs,
                 const std::vector<MergeRule>* rules, std::vector<TokenId>& out) {
    if (rules != nullptr) {
        encode_long_in_rule_order<Index>(piece, ranks, *rules, out);
    } else {
        encode_long_by_rank<Index>(piece, pairs, out);
    }
}

template <typename Pairs>
void encode_piece_with(std::string_view piece, const MergeRanks& ranks, const Pairs& pairs,
                       const std::vector<MergeRule>* rules, std::vector<TokenId>& out) {
    if (piece.size() <= short_piece_length) {
        const std::size_t start = out.size();
        out.resize(start + piece.size());
        out.resize(start + encode_short_piece_with(piece, pairs, out.data() + start));
    } else if (piece.size() <= heap_piece_length) {
        encode_long_by_rank<std::uint16_t>(piece, pairs, out);
    } else if (piece.size() < std::numeric_limits<std::uint32_t>::max()) {
        encode_long<std::uint32_t>(piece, ranks, pairs, rules, out);
    } else {
        encode_long<std::size_t>(piece, ranks, pairs, rules, out);
    }
}

template <typename Pairs>
void join_tokens_with(std::span<const TokenId> tokens, const Pairs& pairs, std::vector<TokenId>& out) {
    if (tokens.size() <= short_piece_length) {
        const std::size_t start = out.size();
        out.insert(out.end(), tokens.begin(), tokens.end());
        out.resize(start + join_short(out.data() + start, tokens.size(), pairs));
    } else if (tokens.size() <= std::numeric_limits<std::uint16_t>::max()) {
        encode_long_by_rank<std::uint16_t>(tokens, pairs, out);
    } else if (tokens.size() < std::numeric_limits<std::uint32_t>::max()) {
        encode_long_by_rank<std::uint32_t>(tokens, pairs, out);
    } else {
        encode_long_by_rank<std::size_t>(tokens, pairs, out);
    }
}

}  // namespace

void join_tokens(std::span<const TokenId> tokens, const MergeRanks& ranks, std::vector<TokenId>& out,
                 PairMemo& memo, const FirstStageTables& may_join) {
    join_tokens_with(tokens, SecondStagePairs{MemoizedPairs{ranks, memo}, may_join}, out);
}

std::size_t encode_short_piece(std::string_view piece, const MergeRanks& ranks, TokenId* tokens) {
    return encode_short_piece_with(piece, DirectPairs{ranks}, tokens);
}

void encode_piece(std::string_view piece, const MergeRanks& ranks, const std::vector<MergeRule>* rules,
                  std::vector<TokenId>& out) {
    encode_piece_with(piece, ranks, DirectPairs{ranks}, rules, out);
}

void encode_piece(std::string_view piece, const MergeRanks& ranks, const std::vector<MergeRule>* rules,
                  std::vector<TokenId>& out, PairMemo& memo) {
    encode_piece_with(piece, ranks, MemoizedPairs{ranks, memo}, rules, out);
}

}  // namespace Tokfen
