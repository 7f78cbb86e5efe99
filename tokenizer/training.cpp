#include <algorithm>
#include <iostream>
#include <limits>

#include "diagnostics/training_log.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/corpus.hpp"
#include "tokenizer/merge.hpp"
#include "tokenizer/pair_selection.hpp"

namespace Tokfen {

namespace {

ByteString concatenated(const ByteString& left, const ByteString& right) {
    ByteString bytes;
    bytes.reserve(left.size() + right.size());
    bytes.insert(bytes.end(), left.begin(), left.end());
    bytes.insert(bytes.end(), right.begin(), right.end());
    return bytes;
}

}  // namespace

void BytePairEncoder::train(const std::string& filename, std::int32_t cycles, bool verbose) {
    const WordCounts counts = load_corpus(filename);

    // Words start from the rules this instance already holds, so that a
    // second call extends the vocabulary instead of renumbering it.
    std::vector<TrainingWord> words;
    words.reserve(counts.size());
    for (const WordCounts::Entry* entry : counts.entries()) {
        if (entry->first.empty()) continue;
        words.push_back({encode(entry->first), entry->second});
    }

    const auto first_new_id = static_cast<std::int64_t>(256 + merges_.size());
    const auto ids_left = std::numeric_limits<TokenId>::max() - first_new_id + 1;
    const auto cycles_to_run = std::min<std::int64_t>(cycles, ids_left);

    // New rules and tokens are committed only once training has finished, so
    // a failure (out of memory) leaves the instance as it was.
    std::vector<MergeRule> learned;
    std::vector<ByteString> learned_bytes;
    auto bytes_of = [&](TokenId id) -> const ByteString& {
        if (id >= first_new_id) return learned_bytes[static_cast<std::size_t>(id - first_new_id)];
        return vocab_entry(id);
    };

    for (std::int32_t cycle = 0; cycle < cycles_to_run; ++cycle) {
        const TokenPair pair = most_frequent_pair(words);
        if (pair == no_pair) {
            log_vocab_exhausted(std::cerr, cycles, cycle);
            break;
        }
        const auto new_id = static_cast<TokenId>(first_new_id + cycle);
        apply_merge(words, pair, new_id);
        learned.push_back({pair.left, pair.right, new_id});
        learned_bytes.push_back(concatenated(bytes_of(pair.left), bytes_of(pair.right)));
        if (verbose) {
            log_new_token(std::clog, new_id, pair.left, pair.right, bytes_of(pair.left),
                          bytes_of(pair.right));
        }
    }

    commit(learned, learned_bytes);
}

void BytePairEncoder::commit(const std::vector<MergeRule>& rules, std::vector<ByteString>& bytes) {
    const std::size_t rules_before = merges_.size();
    merges_.reserve(rules_before + rules.size());
    try {
        for (std::size_t k = 0; k < rules.size(); ++k) {
            vocab_[rules[k].new_id] = std::move(bytes[k]);
        }
    } catch (...) {
        // The only entries an id above the held rules can have are the empty
        // ones decode leaves behind, which read exactly like missing ones.
        for (const MergeRule& rule : rules) vocab_.erase(rule.new_id);
        throw;
    }
    merges_.insert(merges_.end(), rules.begin(), rules.end());
}

}  // namespace Tokfen
