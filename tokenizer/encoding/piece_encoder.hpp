#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

class PairMemo;
struct FirstStageTables;

// Appends to `out` the tokens of `piece`, its bytes' tokens joined pair by
// pair: each time the adjacent pair with the lowest rank in `ranks`, the
// leftmost among equals, until no pair has a rank.
//
// `rules`, when given, are the learned rules whose positions are the ranks,
// each joining tokens older than itself; pieces of more than a few KB then
// replay them in order, which is the same and cheaper (below). Other long
// pieces, and any long piece of a vocabulary made elsewhere (whose ranks
// follow no such order), have a heap order their pairs.
//
// With rules, this is the tokens of `piece` after every rule has made its
// left-to-right pass over it, in order:
// Rule k joins tokens smaller than its new id 256 + k, so no rule can join a
// pair that contains the id of a later rule, and no rule's pass creates a
// pair of itself or of an earlier rule. Replaying the rules in order is
// therefore the same as repeatedly joining the adjacent pair whose rule comes
// first, leftmost among equals: when rule k's turn comes, its occurrences are
// exactly those the earlier passes left, and taking them leftmost first,
// each removing the occurrences it overlaps, is its left-to-right pass.
void encode_piece(std::string_view piece, const MergeRanks& ranks, const std::vector<MergeRule>* rules,
                  std::vector<TokenId>& out);
// The same, asking `memo` before the pair table (the encoder's hot path).
void encode_piece(std::string_view piece, const MergeRanks& ranks, const std::vector<MergeRule>* rules,
                  std::vector<TokenId>& out, PairMemo& memo);

// Appends to `out` the tokens of `tokens` joined as encode_piece joins a
// piece's bytes: the lowest-ranked adjacent pair first, the leftmost among
// equals, until no pair has a rank. Long lists take the heap of their
// pairs: after a superword model's first stage (see encoding.cpp), few of
// their pairs join.
// `may_join(left, right)` is false for pairs known to have no rank, which
// then are not looked up.
void join_tokens(std::span<const TokenId> tokens, const MergeRanks& ranks, std::vector<TokenId>& out,
                 PairMemo& memo, const FirstStageTables& may_join);

// Pieces up to this length are encoded in fixed arrays.
inline constexpr std::size_t short_piece_length = 64;

// The same for a piece of at most short_piece_length bytes, written to
// `tokens` (room for piece.size() ids); returns how many.
std::size_t encode_short_piece(std::string_view piece, const MergeRanks& ranks, TokenId* tokens);

}  // namespace Tokfen
