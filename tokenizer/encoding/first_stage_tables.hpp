#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/encoding/single_token_pieces.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {

// The pair and token tables of a superword model's first `rule_count`
// rules alone (those learned inside words, before its second stage), so
// that its long pieces can be cut where no first-stage token holds the byte
// pair, and the parts encoded and cached as a classic model's words are
// (see encode_piece_in_stages in encoding.cpp).
struct FirstStageTables {
    std::size_t rule_count = 0;
    MergeRanks ranks;
    SingleTokenPieces single_token_pieces;
    // The model's rules in all, of which the second stage's make the two
    // sets below.
    std::size_t model_rule_count = 0;
    // Whether a token is the left, or the right, token of some second-stage
    // rule, by token number. Once the first stage is over, a pair joins only
    // by a second-stage rule, so a pair whose tokens are not both in place
    // joins by none; most pairs of words are such pairs, and these bits,
    // small enough to stay in cache, answer them without the pair table.
    std::vector<bool> second_stage_left;
    std::vector<bool> second_stage_right;

    // Whether a pair of tokens that the first stage has joined to the end
    // may still join.
    bool may_join(TokenId left, TokenId right) const {
        return second_stage_left[static_cast<std::size_t>(left)] && second_stage_right[static_cast<std::size_t>(right)];
    }
};

// Builds them from the model's rules (the first `rule_count` of which are
// its first stage's) and its vocabulary.
std::shared_ptr<const FirstStageTables> build_first_stage_tables(const std::vector<MergeRule>& merges,
                                                                 std::size_t rule_count,
                                                                 const Vocabulary& vocabulary);

}  // namespace Tokfen
