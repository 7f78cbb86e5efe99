#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/incremental_pair_counts.hpp"
#include "tokenizer/merge_ranks.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/vocabulary.hpp"
#include "tokenizer/word_counts.hpp"

namespace Tokfen {

// A byte-level BPE tokenizer: 256 base tokens plus the merge rules learned by
// `train`, replayed by `encode` and undone by `decode`.
class BytePairEncoder {
public:
    // The base vocabulary (id b stands for the byte b) and no rules.
    BytePairEncoder() = default;

    // Learns up to `cycles` rules from the file `filename`; rule k of the
    // instance creates id 256 + k. Throws std::runtime_error when the file
    // cannot be opened. On any failure the instance is left as it was. A
    // second call continues from the rules already held.
    void train(const std::string& filename, std::int32_t cycles, bool verbose);

    // The same from words already counted; ties between equally frequent
    // pairs are settled by the order of `counts`' entries.
    void train(const WordCounts& counts, std::int32_t cycles, bool verbose);

    // The ids of `data`'s bytes with every learned rule applied, in order,
    // each over the whole text.
    std::vector<TokenId> encode(std::string_view data) const;

    // The bytes the ids stand for; ids the instance does not know add nothing.
    ByteString decode(const std::vector<TokenId>& tokens) const;

    const Vocabulary& vocabulary() const { return vocabulary_; }
    const std::vector<MergeRule>& merges() const { return merges_; }

private:
    IncrementalPairCounts count_pairs_of(const WordCounts& counts) const;
    // Runs up to `cycles` merges and commits them all at once at the end.
    void learn(IncrementalPairCounts& pair_counts, std::int32_t cycles, bool verbose);

    Vocabulary vocabulary_;
    std::vector<MergeRule> merges_;
    MergeRanks ranks_;  // derived from merges_, for encoding
};

}  // namespace Tokfen
