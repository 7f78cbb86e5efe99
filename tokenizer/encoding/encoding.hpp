#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/encoding/single_token_pieces.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

class TextSplitter;

// What encoding reads of a tokenizer: its rules in order and the tables
// built from them as they were learned.
struct EncodingTables {
    const std::vector<MergeRule>& merges;
    const MergeRanks& ranks;
    const SingleTokenPieces& single_token_pieces;
};

// The ids of `text`'s bytes with every rule applied in order, each over the
// whole text; checks `cancel` every 64 KB of text.
std::vector<TokenId> encode_text(std::string_view text, const EncodingTables& tables, Cancellation& cancel);

// The same for each piece `splitter` cuts the text into, in order: no token
// is built across two pieces.
std::vector<TokenId> encode_words(std::string_view text, const TextSplitter& splitter, const EncodingTables& tables,
                                  Cancellation& cancel);

// The ids of each of `words`, encoded whole, in order.
std::vector<TokenId> encode_each(std::span<const std::string_view> words, const EncodingTables& tables,
                                 Cancellation& cancel);

// The last place in `text` where no learned token holds the byte pair
// across it (see BytePairEncoder::last_cut), or 0.
std::size_t last_cut(std::string_view text, const MergeRanks& ranks);

}  // namespace Tokfen
