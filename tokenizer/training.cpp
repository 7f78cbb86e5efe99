#include <algorithm>
#include <iostream>
#include <limits>

#include "diagnostics/training_log.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/corpus.hpp"
#include "tokenizer/incremental_pair_counts.hpp"

namespace Tokfen {

void BytePairEncoder::train(const std::string& filename, std::int32_t cycles, bool verbose) {
    // The word table is released before the merges start.
    IncrementalPairCounts pair_counts = count_pairs_of(load_corpus(filename));
    learn(pair_counts, cycles, verbose);
}

void BytePairEncoder::train(const WordCounts& counts, std::int32_t cycles, bool verbose) {
    IncrementalPairCounts pair_counts = count_pairs_of(counts);
    learn(pair_counts, cycles, verbose);
}

IncrementalPairCounts BytePairEncoder::count_pairs_of(const WordCounts& counts) const {
    // Words start from the rules this instance already holds, so a second
    // call extends the vocabulary instead of renumbering it. The empty word
    // has no pair to give and is left out.
    const std::vector<WordCount> entries = counts.entries();
    std::size_t bytes = 0;  // each word has at most one token per byte
    for (const WordCount& entry : entries) bytes += entry.word.size();
    IncrementalPairCounts pair_counts;
    pair_counts.reserve(entries.size(), bytes);
    for (const WordCount& entry : entries) {
        if (!entry.word.empty()) pair_counts.add_word(encode(entry.word), entry.count);
    }
    pair_counts.count_pairs();
    return pair_counts;
}

void BytePairEncoder::append_rule(TokenPair pair, Vocabulary& vocabulary, std::vector<MergeRule>& merges,
                                  MergeRanks& ranks) {
    const TokenId new_id = vocabulary.add_merged(pair.left, pair.right);
    merges.push_back({pair.left, pair.right, new_id});
    ranks.add(merges.back(), static_cast<std::int32_t>(merges.size() - 1), vocabulary);
}

void BytePairEncoder::learn(IncrementalPairCounts& pair_counts, std::int32_t cycles, bool verbose) {
    // Work on copies and swap them in at the end, so a failure part-way (out
    // of memory) leaves the instance exactly as it was.
    Vocabulary vocabulary = vocabulary_;
    std::vector<MergeRule> merges = merges_;
    MergeRanks ranks = ranks_;

    const std::int64_t ids_left =
        std::int64_t{std::numeric_limits<TokenId>::max()} - static_cast<std::int64_t>(vocabulary.size()) + 1;
    const std::int64_t cycles_to_run = std::min<std::int64_t>(cycles, ids_left);
    for (std::int32_t cycle = 0; cycle < cycles_to_run; ++cycle) {
        const TokenPair pair = pair_counts.most_frequent_pair();
        if (pair == no_pair) {
            log_vocab_exhausted(std::cerr, cycles, cycle);
            break;
        }
        append_rule(pair, vocabulary, merges, ranks);
        const TokenId new_id = merges.back().new_id;
        pair_counts.merge(pair, new_id);
        if (verbose) {
            log_new_token(std::clog, new_id, pair.left, pair.right, vocabulary.bytes_of(pair.left),
                          vocabulary.bytes_of(pair.right));
        }
    }

    vocabulary_ = std::move(vocabulary);
    merges_ = std::move(merges);
    ranks_ = std::move(ranks);
}

}  // namespace Tokfen
