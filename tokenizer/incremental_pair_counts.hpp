#pragma once

#include <cstdint>
#include <queue>
#include <unordered_map>
#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen {

// Training's pair bookkeeping: the count-weighted total of every adjacent
// pair over a word list, kept up to date merge after merge, and a queue that
// yields the pair the full recount would select, tie for tie.
//
// Which pair a full recount selects: it scans the words in list order, each
// left to right, adds the word's count to the running total of every pair it
// meets, and switches to a pair when that pair's running total strictly
// exceeds the best so far. Every count is at least 1, so a pair's running
// total reaches its final value exactly at the pair's last occurrence and is
// lower before. Let T be the highest final total. No running total ever
// exceeds T, and the first time any running total reaches T, the best so far
// is below T, so that pair is taken and never displaced. The recount thus
// selects, among the pairs whose total is T, the one whose last occurrence
// comes first in scan order. Scan order is (word index, position in word);
// inside a word the byte offset of a pair's left token orders positions the
// same way and, unlike the token index, never changes as merges shorten the
// word. Hence the queue key: (total descending, word index of the last
// occurrence ascending, byte offset of the last occurrence ascending). Two
// pairs cannot share a last occurrence, so the key orders pairs totally.
//
// Why a lazy queue is exact: a merge of (A, B) into N only removes
// occurrences of old pairs (every adjacency it creates contains N, which no
// older pair does), and any removal lowers a total by at least 1. So an old
// pair's key only ever gets worse, and its queued key is stale exactly when
// its queued total differs from its live total. Pairs containing N appear
// only in the merge that creates N and are queued once it is done. When the
// top entry is fresh, every other pair's live key is at most its queued key,
// which is at most the top's: the top is the pair the recount would select.
class IncrementalPairCounts {
public:
    // Counts every pair of `words`; the words are then rewritten by `merge`.
    // `token_lengths[id]` is the number of bytes token `id` stands for.
    IncrementalPairCounts(std::vector<TrainingWord>& words, std::vector<std::uint64_t>& token_lengths);

    // The pair a full recount of the current words would select, or
    // `no_pair` when no word has two tokens left.
    TokenPair most_frequent_pair();

    // Replaces every occurrence of `pair` in the words by `new_id` (left to
    // right, non-overlapping) and updates the totals of the pairs around it.
    // `token_lengths` must already hold the length of `new_id`.
    void merge(TokenPair pair, TokenId new_id);

private:
    struct PairStats {
        std::int64_t total = 0;
        // Indices of words that held the pair when it was counted, ascending
        // and without repeats; words that lost it since are dropped lazily.
        std::vector<std::uint32_t> words;
    };
    struct QueueEntry {
        std::int64_t total;
        std::uint32_t word;
        std::uint64_t offset;
        TokenPair pair;
    };
    struct LowerPriority {
        bool operator()(const QueueEntry& a, const QueueEntry& b) const {
            if (a.total != b.total) return a.total < b.total;
            if (a.word != b.word) return a.word > b.word;
            return a.offset > b.offset;
        }
    };

    static std::uint64_t key_of(TokenPair pair) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pair.left)) << 32) |
               static_cast<std::uint32_t>(pair.right);
    }

    // Byte offset of the last occurrence of `pair` in word `word`, or -1.
    std::int64_t last_offset_in(std::uint32_t word, TokenPair pair) const;
    // Queues `pair` with its live total and last occurrence.
    void enqueue(TokenPair pair, PairStats& stats);

    std::vector<TrainingWord>& words_;
    std::vector<std::uint64_t>& token_lengths_;
    std::vector<std::uint64_t> word_lengths_;  // bytes per word; merges keep it
    std::unordered_map<std::uint64_t, PairStats> pairs_;
    std::priority_queue<QueueEntry, std::vector<QueueEntry>, LowerPriority> queue_;
};

}  // namespace Tokfen
