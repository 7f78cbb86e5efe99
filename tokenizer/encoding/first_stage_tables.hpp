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
};

// Builds them from the model's rules (at least `rule_count` of them) and
// its vocabulary.
std::shared_ptr<const FirstStageTables> build_first_stage_tables(const std::vector<MergeRule>& merges,
                                                                 std::size_t rule_count,
                                                                 const Vocabulary& vocabulary);

}  // namespace Tokfen
