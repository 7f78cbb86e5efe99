#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/training/incremental_pair_counts.hpp"
#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/training/progress.hpp"
#include "tokenizer/encoding/single_token_pieces.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"
#include "tokenizer/words/word_counts.hpp"

namespace Tokfen {

// A byte-level BPE tokenizer: 256 base tokens plus the merge rules learned by
// `train`, replayed by `encode` and undone by `decode`.
class BytePairEncoder {
public:
    // The base vocabulary (id b stands for the byte b) and no rules.
    BytePairEncoder() = default;

    // Learns up to `cycles` rules from the file `filename`; rule k of the
    // instance creates id 256 + k. Throws Error: corpus_not_opened when the
    // file cannot be opened, corpus_not_read when reading fails part-way,
    // corpus_too_large past training's limits. On any failure (Cancelled
    // included) the instance is left as it was. A second call continues from
    // the rules already held.
    void train(const std::string& filename, std::int32_t cycles, bool verbose,
               Cancellation& cancel = Cancellation::none());

    // The same from words already counted; ties between equally frequent
    // pairs are settled by the order of `counts`' entries. Throws
    // Error (counts_too_large) when the counts are too large to total.
    void train(const WordCounts& counts, std::int32_t cycles, bool verbose,
               Cancellation& cancel = Cancellation::none(), const ProgressListener* progress = nullptr);

    // The ids of `data`'s bytes with every learned rule applied, in order,
    // each over the whole text.
    std::vector<TokenId> encode(std::string_view data, Cancellation& cancel = Cancellation::none()) const;

    // The last place in `text` where it can be cut so that its two sides
    // encode on their own exactly as the whole would (no learned token holds
    // the byte pair there, so no rule acts across it): an index in
    // [1, text.size()), or 0 when there is none.
    std::size_t last_cut(std::string_view text) const;

    // The bytes the ids stand for; ids the instance does not know add nothing.
    // Throws Error (output_too_large) when they are more than a byte string
    // can hold, OutOfMemory when there is no memory for them.
    ByteString decode(std::span<const TokenId> tokens, Cancellation& cancel = Cancellation::none()) const;
    ByteString decode(std::initializer_list<TokenId> tokens) const { return decode(std::span(tokens)); }

    const Vocabulary& vocabulary() const { return vocabulary_; }
    const std::vector<MergeRule>& merges() const { return merges_; }

    // An instance holding `rules` in order: rule k joins its pair into id
    // 256 + k. Throws Error (invalid_model) when a rule refers to an id not
    // defined before it or would make a token longer than
    // Vocabulary::max_token_length.
    static BytePairEncoder from_rules(std::span<const TokenPair> rules, Cancellation& cancel = Cancellation::none());

    // The rules in their saved form (see model_format.hpp).
    ByteString model_bytes() const;
    // An instance holding the rules of a saved form. Throws Error (invalid_model),
    // its message naming `source` and what is wrong, when they are not one.
    static BytePairEncoder from_model_bytes(std::span<const std::uint8_t> bytes, const std::string& source,
                                            Cancellation& cancel = Cancellation::none());

    // The rules saved in the file `path`, read header first (see
    // read_model_file). Throws Error (file or invalid_model).
    static BytePairEncoder from_file(const std::string& path, Cancellation& cancel = Cancellation::none());

    // Writes the rules to the file `path`, replacing it only once the new
    // contents are whole (see write_file_atomically). Throws Error (file).
    void save(const std::string& path) const;
    // Replaces the rules with those saved in the file `path`; on any error
    // (an Error, a cancellation) the instance keeps the rules it had.
    void load(const std::string& path, Cancellation& cancel = Cancellation::none());

private:
    // Adds the rule joining `pair` as the next id.
    void append_rule(TokenPair pair);
    // Room for `count` more rules, so that a model of known size is built
    // without growing its tables step by step.
    void reserve_rules(std::size_t count);

    IncrementalPairCounts count_pairs_of(const WordCounts& counts, Cancellation& cancel) const;
    // Adds up to `cycles` rules; on failure takes back the ones it added.
    void learn(IncrementalPairCounts& pair_counts, std::int32_t cycles, bool verbose, Cancellation& cancel,
               const ProgressListener* progress);
    // Removes the rules from number `kept` on.
    void drop_rules_from(std::size_t kept) noexcept;

    Vocabulary vocabulary_;
    std::vector<MergeRule> merges_;
    // Derived from merges_, for encoding.
    MergeRanks ranks_;
    SingleTokenPieces single_token_pieces_;
};

}  // namespace Tokfen
