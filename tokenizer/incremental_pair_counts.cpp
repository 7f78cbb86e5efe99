#include "tokenizer/incremental_pair_counts.hpp"

#include <utility>

namespace Tokfen {

IncrementalPairCounts::IncrementalPairCounts(std::vector<TrainingWord>& words,
                                             std::vector<std::uint64_t>& token_lengths)
    : words_(words), token_lengths_(token_lengths) {
    word_lengths_.reserve(words_.size());
    // The scan in word order meets each pair's occurrences in scan order, so
    // the last one seen is the last occurrence.
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint64_t>> last_seen;
    for (std::uint32_t w = 0; w < words_.size(); ++w) {
        const std::vector<TokenId>& tokens = words_[w].tokens;
        std::uint64_t offset = 0;
        for (std::size_t j = 0; j + 1 < tokens.size(); ++j) {
            const std::uint64_t key = key_of({tokens[j], tokens[j + 1]});
            PairStats& stats = pairs_[key];
            stats.total += words_[w].count;
            if (stats.words.empty() || stats.words.back() != w) stats.words.push_back(w);
            last_seen[key] = {w, offset};
            offset += token_lengths_[static_cast<std::size_t>(tokens[j])];
        }
        std::uint64_t length = 0;
        for (TokenId id : tokens) length += token_lengths_[static_cast<std::size_t>(id)];
        word_lengths_.push_back(length);
    }
    std::vector<QueueEntry> entries;
    entries.reserve(pairs_.size());
    for (const auto& [key, stats] : pairs_) {
        const auto [word, offset] = last_seen[key];
        const TokenPair pair{static_cast<TokenId>(key >> 32), static_cast<TokenId>(key & 0xFFFFFFFFu)};
        entries.push_back({stats.total, word, offset, pair});
    }
    queue_ = decltype(queue_)(LowerPriority{}, std::move(entries));
}

std::int64_t IncrementalPairCounts::last_offset_in(std::uint32_t word, TokenPair pair) const {
    const std::vector<TokenId>& tokens = words_[word].tokens;
    if (tokens.size() < 2) return -1;
    // Walk back from the end, keeping the byte length of the suffix, so the
    // search stops at the last occurrence instead of scanning the whole word.
    std::uint64_t suffix = token_lengths_[static_cast<std::size_t>(tokens.back())];
    for (std::size_t j = tokens.size() - 1; j-- > 0;) {
        suffix += token_lengths_[static_cast<std::size_t>(tokens[j])];
        if (tokens[j] == pair.left && tokens[j + 1] == pair.right) {
            return static_cast<std::int64_t>(word_lengths_[word] - suffix);
        }
    }
    return -1;
}

void IncrementalPairCounts::enqueue(TokenPair pair, PairStats& stats) {
    // A word that no longer holds the pair never will again (no merge can
    // recreate an old pair), so it is dropped for good.
    while (!stats.words.empty()) {
        const std::uint32_t word = stats.words.back();
        const std::int64_t offset = last_offset_in(word, pair);
        if (offset >= 0) {
            queue_.push({stats.total, word, static_cast<std::uint64_t>(offset), pair});
            return;
        }
        stats.words.pop_back();
    }
}

TokenPair IncrementalPairCounts::most_frequent_pair() {
    while (!queue_.empty()) {
        const QueueEntry top = queue_.top();
        queue_.pop();
        auto found = pairs_.find(key_of(top.pair));
        if (found == pairs_.end() || found->second.total <= 0) continue;
        if (found->second.total == top.total) return top.pair;
        enqueue(top.pair, found->second);
    }
    return no_pair;
}

void IncrementalPairCounts::merge(TokenPair pair, TokenId new_id) {
    auto merged = pairs_.find(key_of(pair));
    if (merged == pairs_.end()) return;
    const std::vector<std::uint32_t> affected = std::move(merged->second.words);
    pairs_.erase(merged);

    // Pairs that gained occurrences; they all contain new_id.
    std::vector<TokenPair> gained;
    auto change = [&](TokenPair changed, std::int64_t delta, std::uint32_t word) {
        if (changed == pair) return;
        PairStats& stats = pairs_[key_of(changed)];
        stats.total += delta;
        if (delta > 0) {
            if (stats.words.empty()) gained.push_back(changed);
            if (stats.words.empty() || stats.words.back() != word) stats.words.push_back(word);
        }
    };

    for (const std::uint32_t w : affected) {
        std::vector<TokenId>& tokens = words_[w].tokens;
        const std::int64_t count = words_[w].count;
        const std::size_t n = tokens.size();
        std::size_t write = 0;
        for (std::size_t read = 0; read < n;) {
            if (read + 1 < n && tokens[read] == pair.left && tokens[read + 1] == pair.right) {
                // The left neighbour is already rewritten (it may be new_id
                // from the match just before); the right one is not yet. A
                // pair counted here for a neighbour that a following match
                // rewrites is taken back there, so the sums come out exact.
                if (write > 0) {
                    const TokenId before = tokens[write - 1];
                    change({before, pair.left}, -count, w);
                    change({before, new_id}, count, w);
                }
                if (read + 2 < n) {
                    const TokenId after = tokens[read + 2];
                    change({pair.right, after}, -count, w);
                    change({new_id, after}, count, w);
                }
                tokens[write++] = new_id;
                read += 2;
            } else {
                tokens[write++] = tokens[read++];
            }
        }
        tokens.resize(write);
    }

    for (const TokenPair& created : gained) {
        auto found = pairs_.find(key_of(created));
        if (found->second.total > 0) {
            enqueue(created, found->second);
        } else {
            pairs_.erase(found);  // only passed through while merging runs
        }
    }
}

}  // namespace Tokfen
