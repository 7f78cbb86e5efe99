#include "tokenizer/training/incremental_pair_counts.hpp"
#include "tokenizer/error.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Tokfen {

IncrementalPairCounts::IncrementalPairCounts(const std::vector<TrainingWord>& words) {
    for (const TrainingWord& word : words) add_word(word.tokens, word.count);
    count_pairs();
}

void IncrementalPairCounts::reserve(std::size_t words, std::size_t tokens) {
    word_starts_.reserve(words);
    word_counts_.reserve(words);
    tokens_.reserve(tokens);
    next_.reserve(tokens);
    prev_.reserve(tokens);
}

void IncrementalPairCounts::add_word(std::span<const TokenId> tokens, std::int64_t count) {
    const std::size_t start = tokens_.size();
    if (tokens.size() >= none - start) {
        throw Error(ErrorKind::corpus_too_large, "its distinct words hold 2^32 tokens or more");
    }
    word_starts_.push_back(static_cast<Slot>(start));
    word_counts_.push_back(count);
    tokens_.insert(tokens_.end(), tokens.begin(), tokens.end());
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const auto slot = static_cast<Slot>(start + k);
        next_.push_back(k + 1 < tokens.size() ? slot + 1 : none);
        prev_.push_back(k > 0 ? slot - 1 : none);
    }
}

void IncrementalPairCounts::count_pairs() {
    for (std::size_t word = 0; word < word_starts_.size(); ++word) {
        const std::int64_t count = word_counts_[word];
        const std::size_t end = word + 1 < word_starts_.size() ? word_starts_[word + 1] : tokens_.size();
        if (word_starts_[word] == end) continue;
        for (Slot slot = word_starts_[word]; next_[slot] != none; slot = next_[slot]) {
            PairStats& stats = pairs_[key_of({tokens_[slot], tokens_[next_[slot]]})];
            stats.total += count;
            stats.slots.push_back(slot);
        }
    }
    std::vector<QueueEntry> entries;
    entries.reserve(pairs_.size());
    for (const auto& [key, stats] : pairs_) {
        const TokenPair pair{static_cast<TokenId>(key >> 32), static_cast<TokenId>(key & 0xFFFFFFFFu)};
        entries.push_back({stats.total, stats.slots.back(), pair});
    }
    queue_ = decltype(queue_)(LowerPriority{}, std::move(entries));
}

std::int64_t IncrementalPairCounts::count_at(Slot slot) const {
    const auto word = std::upper_bound(word_starts_.begin(), word_starts_.end(), slot) - word_starts_.begin() - 1;
    return word_counts_[static_cast<std::size_t>(word)];
}

std::vector<TokenId> IncrementalPairCounts::tokens_of(std::size_t word) const {
    std::vector<TokenId> tokens;
    const std::size_t end = word + 1 < word_starts_.size() ? word_starts_[word + 1] : tokens_.size();
    if (word_starts_[word] == end) return tokens;
    for (Slot slot = word_starts_[word]; slot != none; slot = next_[slot]) tokens.push_back(tokens_[slot]);
    return tokens;
}

void IncrementalPairCounts::enqueue(TokenPair pair, PairStats& stats) {
    // A slot whose pair has changed never holds it again (no merge recreates
    // an old pair), so it is dropped for good.
    while (!stats.slots.empty() && !holds(stats.slots.back(), pair)) stats.slots.pop_back();
    if (!stats.slots.empty()) queue_.push({stats.total, stats.slots.back(), pair});
}

const IncrementalPairCounts::QueueEntry* IncrementalPairCounts::fresh_top() {
    // A fresh top stays queued until its pair is merged; the merge erases the
    // pair, and its entry is dropped here when next met (a merged pair never
    // occurs again).
    while (!queue_.empty()) {
        const QueueEntry& top = queue_.top();
        auto found = pairs_.find(key_of(top.pair));
        if (found != pairs_.end() && found->second.total == top.total) return &top;
        const TokenPair pair = top.pair;
        queue_.pop();
        if (found != pairs_.end() && found->second.total > 0) enqueue(pair, found->second);
    }
    return nullptr;
}

void IncrementalPairCounts::pass_over_top() {
    const auto found = pairs_.find(key_of(queue_.top().pair));
    queue_.pop();
    if (found != pairs_.end()) std::vector<Slot>().swap(found->second.slots);
}

bool IncrementalPairCounts::any_pair_left() const {
    return std::any_of(pairs_.begin(), pairs_.end(), [](const auto& entry) { return entry.second.total > 0; });
}

void IncrementalPairCounts::merge(TokenPair pair, TokenId new_id) {
    auto merged = pairs_.find(key_of(pair));
    if (merged == pairs_.end()) return;
    const std::vector<Slot> occurrences = std::move(merged->second.slots);
    pairs_.erase(merged);

    std::vector<TokenPair> gained;  // pairs containing new_id, in order of appearance
    auto change = [&](TokenPair changed, std::int64_t delta, Slot at) {
        if (changed == pair) return;  // its entry is gone already
        const auto found = pairs_.try_emplace(key_of(changed)).first;
        PairStats& stats = found->second;
        stats.total += delta;
        if (delta > 0) {
            if (stats.slots.empty()) gained.push_back(changed);
            stats.slots.push_back(at);
        } else if (stats.total == 0 && changed.left != new_id && changed.right != new_id) {
            // An older pair only loses occurrences from now on. (One holding
            // new_id may still gain some in this merge, and is settled below.)
            pairs_.erase(found);
        }
    };

    // Ascending slots visit every word left to right. An occurrence whose
    // left token was absorbed by the match just before is no longer held:
    // that is the left-to-right pass's non-overlap.
    for (const Slot left : occurrences) {
        if (!holds(left, pair)) continue;
        const Slot right = next_[left];
        const Slot before = prev_[left];
        const Slot after = next_[right];
        const std::int64_t count = count_at(left);
        // The token before may be new_id from the match just before; the
        // pair counted here for a token after that a following match
        // rewrites is taken back there, so the sums come out exact.
        if (before != none) {
            change({tokens_[before], pair.left}, -count, before);
            change({tokens_[before], new_id}, count, before);
        }
        if (after != none) {
            change({pair.right, tokens_[after]}, -count, right);
            change({new_id, tokens_[after]}, count, left);
        }
        tokens_[left] = new_id;
        tokens_[right] = absorbed;
        next_[left] = after;
        if (after != none) prev_[after] = left;
    }

    for (const TokenPair& created : gained) {
        auto found = pairs_.find(key_of(created));
        if (found->second.total > 0) {
            enqueue(created, found->second);
        } else {
            pairs_.erase(found);  // only passed through between two adjacent matches
        }
    }
}

}  // namespace Tokfen
