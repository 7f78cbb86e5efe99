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
    links_.reserve(tokens);
}

void IncrementalPairCounts::add_word(std::span<const TokenId> tokens, std::int64_t count) {
    const std::size_t start = links_.size();
    if (tokens.size() >= none - start) {
        throw Error(ErrorKind::corpus_too_large, "its distinct words hold 2^32 tokens or more");
    }
    word_starts_.push_back(static_cast<Slot>(start));
    word_counts_.push_back(count);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const auto slot = static_cast<Slot>(start + k);
        links_.push_back({tokens[k], k + 1 < tokens.size() ? slot + 1 : none, k > 0 ? slot - 1 : none});
    }
}

void IncrementalPairCounts::count_pairs() {
    for (std::size_t word = 0; word < word_starts_.size(); ++word) {
        const std::int64_t count = word_counts_[word];
        const std::size_t end = word + 1 < word_starts_.size() ? word_starts_[word + 1] : links_.size();
        if (word_starts_[word] == end) continue;
        for (Slot slot = word_starts_[word]; links_[slot].next != none; slot = links_[slot].next) {
            PairStats& stats = pairs_.find_or_add(key_of({links_[slot].token, links_[links_[slot].next].token}));
            stats.total += count;
            stats.slots.push_back(slot);
        }
    }
    std::vector<QueueEntry> entries;
    entries.reserve(pairs_.size());
    pairs_.for_each([&](std::uint64_t key, const PairStats& stats) {
        const TokenPair pair{static_cast<TokenId>(key >> 32), static_cast<TokenId>(key & 0xFFFFFFFFu)};
        entries.push_back({stats.total, stats.slots.back(), pair});
    });
    queue_ = decltype(queue_)(LowerPriority{}, std::move(entries));
}

std::size_t IncrementalPairCounts::word_at(Slot slot, std::size_t from) const {
    // Steps that double until one passes the slot, then a binary search
    // over the last step: the cost grows with the log of the words skipped.
    const std::size_t words = word_starts_.size();
    std::size_t low = from;  // starts at or before `slot`
    std::size_t step = 1;
    while (low + step < words && word_starts_[low + step] <= slot) {
        low += step;
        step *= 2;
    }
    const auto high = static_cast<std::ptrdiff_t>(std::min(low + step, words));
    const auto past = std::upper_bound(word_starts_.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                                       word_starts_.begin() + high, slot);
    return static_cast<std::size_t>(past - word_starts_.begin()) - 1;
}

std::vector<TokenId> IncrementalPairCounts::tokens_of(std::size_t word) const {
    std::vector<TokenId> tokens;
    const std::size_t end = word + 1 < word_starts_.size() ? word_starts_[word + 1] : links_.size();
    if (word_starts_[word] == end) return tokens;
    for (Slot slot = word_starts_[word]; slot != none; slot = links_[slot].next) tokens.push_back(links_[slot].token);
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
        PairStats* found = pairs_.find(key_of(top.pair));
        if (found != nullptr && found->total == top.total) return &top;
        const TokenPair pair = top.pair;
        queue_.pop();
        if (found != nullptr && found->total > 0) enqueue(pair, *found);
    }
    return nullptr;
}

void IncrementalPairCounts::pass_over_top() {
    PairStats* found = pairs_.find(key_of(queue_.top().pair));
    queue_.pop();
    if (found != nullptr) found->slots.release();
}

bool IncrementalPairCounts::any_pair_left() const {
    bool any = false;
    pairs_.for_each([&](std::uint64_t, const PairStats& stats) { any = any || stats.total > 0; });
    return any;
}

void IncrementalPairCounts::merge(TokenPair pair, TokenId new_id) {
    PairStats* merged = pairs_.find(key_of(pair));
    if (merged == nullptr) return;
    const SlotList occurrences = std::move(merged->slots);
    pairs_.erase(key_of(pair));

    std::vector<TokenPair> gained;  // pairs containing new_id, in order of appearance
    auto change = [&](TokenPair changed, std::int64_t delta, Slot at) {
        if (changed == pair) return;  // its entry is gone already
        PairStats& stats = pairs_.find_or_add(key_of(changed));
        stats.total += delta;
        if (delta > 0) {
            if (stats.slots.empty()) gained.push_back(changed);
            stats.slots.push_back(at);
        } else if (stats.total == 0 && changed.left != new_id && changed.right != new_id) {
            // An older pair only loses occurrences from now on. (One holding
            // new_id may still gain some in this merge, and is settled below.)
            pairs_.erase(key_of(changed));
        }
    };

    // Ascending slots visit every word left to right. An occurrence whose
    // left token was absorbed by the match just before is no longer held:
    // that is the left-to-right pass's non-overlap.
    std::size_t word = 0;
    for (const Slot left : occurrences) {
        if (!holds(left, pair)) continue;
        const Slot right = links_[left].next;
        const Slot before = links_[left].prev;
        const Slot after = links_[right].next;
        word = word_at(left, word);
        const std::int64_t count = word_counts_[word];
        // The token before may be new_id from the match just before; the
        // pair counted here for a token after that a following match
        // rewrites is taken back there, so the sums come out exact.
        if (before != none) {
            change({links_[before].token, pair.left}, -count, before);
            change({links_[before].token, new_id}, count, before);
        }
        if (after != none) {
            change({pair.right, links_[after].token}, -count, right);
            change({new_id, links_[after].token}, count, left);
        }
        links_[left].token = new_id;
        links_[right].token = absorbed;
        links_[left].next = after;
        if (after != none) links_[after].prev = left;
    }

    for (const TokenPair& created : gained) {
        PairStats* found = pairs_.find(key_of(created));
        if (found->total > 0) {
            enqueue(created, *found);
        } else {
            pairs_.erase(key_of(created));  // only passed through between two adjacent matches
        }
    }
}

}  // namespace Tokfen
