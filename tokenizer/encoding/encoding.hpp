#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/encoding/encoded_texts.hpp"
#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/encoding/single_token_pieces.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

class TextSplitter;
struct FirstStageTables;

// What encoding reads of a tokenizer: the tables of its pairs and tokens,
// numbered as its vocabulary numbers them (the 256 bytes first).
struct EncodingTables {
    const MergeRanks& ranks;
    // Tokens whose own bytes encode to them alone.
    const SingleTokenPieces& single_token_pieces;
    // The learned rules in order, when the ranks are their positions (see
    // encode_piece); null for a vocabulary made elsewhere.
    const std::vector<MergeRule>* rules = nullptr;
    // Every token, when a word that is a token is that token before any
    // pair joins (tiktoken's rule); null when words are only joined.
    const SingleTokenPieces* whole_words = nullptr;
    // The id to give each token, when the model numbers its tokens otherwise
    // (indexed by the token's number); null when the numbers are the ids.
    const TokenId* model_ids = nullptr;
    // A superword model's first-stage rules alone, when it has rules of
    // both stages: its pieces are then encoded in two steps (see
    // encoding.cpp); null for every other model.
    const FirstStageTables* first_stage = nullptr;
};

// The ids of `text`'s bytes with every rule applied in order, each over the
// whole text (the text one word); checks `cancel` every 64 KB of text.
std::vector<TokenId> encode_text(std::string_view text, const EncodingTables& tables, Cancellation& cancel);

// The same for each piece `splitter` cuts the text into, in order: no token
// is built across two pieces.
std::vector<TokenId> encode_words(std::string_view text, const TextSplitter& splitter, const EncodingTables& tables,
                                  Cancellation& cancel);

// The ids of each of `words`, encoded whole, in order.
std::vector<TokenId> encode_each(std::span<const std::string_view> words, const EncodingTables& tables,
                                 Cancellation& cancel);

// The ids of each of `texts`, exactly as encode_words (or, with no
// `splitter`, encode_text) gives them for that text alone. One encoder and
// its caches serve every text, so many short texts cost about what one text
// of all of them costs.
EncodedTexts encode_texts(std::span<const std::string_view> texts, const TextSplitter* splitter,
                          const EncodingTables& tables, Cancellation& cancel);

// The last place in `text` where no learned token holds the byte pair
// across it (see BytePairEncoder::last_cut), or 0.
std::size_t last_cut(std::string_view text, const MergeRanks& ranks);

}  // namespace Tokfen
