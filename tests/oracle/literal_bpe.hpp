#pragma once

// The reference: corpus splitting, pair selection, training and encoding
// done the slow, literal way (every cycle recounts every pair; encoding makes
// one pass over the text per rule). The fast core must agree with it exactly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tokenizer/training/training_controls.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/words/word_counts.hpp"

namespace Tokfen::literal {

// Rewrites `tokens` in place so each occurrence of `pair` becomes `new_id`:
// left to right, non-overlapping, the left of two overlapping matches wins.
void apply_merge(std::vector<TokenId>& tokens, TokenPair pair, TokenId new_id);
void apply_merge(std::vector<TrainingWord>& words, TokenPair pair, TokenId new_id);

// Splits a whole text with a pending word given by its start and length.
WordCounts split_words(std::string_view text);

// Recounts every pair; ties go to the pair whose running total reached the
// maximum first.
TokenPair most_frequent_pair(const std::vector<TrainingWord>& words);

struct PairChoice {
    TokenPair pair = no_pair;
    std::int64_t total = 0;
};
// The same recount over only the pairs `admits` accepts (the others are not
// counted at all), with the chosen pair's total.
PairChoice most_frequent_pair(const std::vector<TrainingWord>& words,
                              const std::function<bool(TokenPair)>& admits);

struct Model {
    std::vector<MergeRule> merges;
    std::unordered_map<TokenId, ByteString> vocab;  // ids 0-255 and every learned id

    Model();
};

struct TrainingResult {
    std::vector<TrainingWord> words;  // the word list as training left it
    std::int32_t learned = 0;
    bool exhausted = false;               // stopped because no pair the length limit admits was left
    bool only_longer_pairs_left = false;  // ... while pairs it refuses were
    bool below_min_frequency = false;     // stopped by the most frequent pair's total
};

// Replays every rule of `model`, in order, over the whole text.
std::vector<TokenId> encode(const Model& model, std::string_view text);

// Learns up to `cycles` rules from `counts` (entries in table order, the empty
// word skipped), continuing from the rules `model` holds. Under `controls`:
// each cycle takes the most frequent of the pairs whose token is at most
// max_token_length bytes, and stops when its total is below min_frequency.
TrainingResult train(Model& model, const WordCounts& counts, std::int32_t cycles,
                     const TrainingControls& controls = {});

}  // namespace Tokfen::literal
