#pragma once

#include <cstdint>
#include <queue>
#include <span>
#include <vector>

#include "tokenizer/training/pair_map.hpp"
#include "tokenizer/training/slot_list.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// Training's pair bookkeeping: the count-weighted total of every adjacent
// pair over a word list, kept up to date merge after merge, and a queue that
// yields the pair a full recount would select, tie for tie.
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
// comes first in scan order.
//
// Scan order as a number: the words' tokens are laid out one after another
// in list order, one slot per token of the word as it was added, and a token
// made by a merge keeps the slot of its left part. Slots never move, and
// slot order is scan order at any time. Hence the queue key: (total
// descending, slot of the last occurrence ascending). Two pairs cannot share
// a last occurrence, so the key orders pairs totally.
//
// Why a lazy queue is exact: a merge of (A, B) into N only removes
// occurrences of old pairs (every adjacency it creates contains N, which no
// older pair does), and any removal lowers a total by at least 1. So an old
// pair's key only ever gets worse, and its queued key is stale exactly when
// its queued total differs from its live total. Pairs containing N appear
// only in the merge that creates N and are queued once it is done. When the
// top entry is fresh, every other pair's live key is at most its queued key,
// which is at most the top's: the top is the pair the recount would select.
//
// Each pair keeps the slots where it occurred, ascending, so a merge visits
// exactly its occurrences (never whole words: a word of a million tokens
// costs nothing when a merge does not touch it), and the last occurrence is
// found from the back of the list. Slots whose pair has changed since are
// dropped when met.
//
// Selecting among the pairs a caller admits (a training that learns no token
// longer than some length): the recount restricted to admitted pairs selects,
// by the same argument, the admitted pair of highest total whose last
// occurrence comes first, which is the first admitted pair in queue order.
// So refused pairs are taken off the queue as they reach its top, and the top
// after them is the answer. A refused pair is never queued again, which is
// exact only because a refusal is final: the caller refuses a pair every time
// once it does (a pair's tokens, hence the length it would make, never
// change). Its total stays live, as it still neighbours other pairs, but its
// slots are released: it will never be merged.
class IncrementalPairCounts {
public:
    IncrementalPairCounts() = default;
    // Adds every word and counts the pairs.
    explicit IncrementalPairCounts(const std::vector<TrainingWord>& words);

    // Makes room for words holding up to `tokens` tokens in all.
    void reserve(std::size_t words, std::size_t tokens);
    // Adds the next word of the list, `count` times. Throws std::length_error
    // when the words hold more tokens than 32-bit slots can number.
    void add_word(std::span<const TokenId> tokens, std::int64_t count);
    // Counts the pairs of the words added; call once, before the rest.
    void count_pairs();

    // A selected pair and its count-weighted total.
    struct PairChoice {
        TokenPair pair = no_pair;
        std::int64_t total = 0;
    };

    // The pair a full recount of the current words would select, or
    // `no_pair` when no word has two tokens left.
    TokenPair most_frequent_pair() { return choose_pair([](TokenPair) { return true; }).pair; }

    // The pair a full recount would select among the pairs `admits` accepts,
    // with its total; `no_pair` when none is left. Selecting again before a
    // merge gives the same pair. A pair refused once must be refused every
    // time after (see above) and is never merged.
    template <class Admits>
    PairChoice choose_pair(const Admits& admits) {
        while (const QueueEntry* top = fresh_top()) {
            if (admits(top->pair)) return {top->pair, top->total};
            pass_over_top();
        }
        return {};
    }

    // Whether any word still has two adjacent tokens.
    bool any_pair_left() const;

    // Replaces every occurrence of `pair` (left to right, non-overlapping)
    // by `new_id` and updates the totals of the pairs around each.
    void merge(TokenPair pair, TokenId new_id);

    // The current tokens of word `word`.
    std::vector<TokenId> tokens_of(std::size_t word) const;

private:
    using Slot = std::uint32_t;
    static constexpr Slot none = ~Slot{0};
    static constexpr TokenId absorbed = -1;  // no token has a negative id

    struct PairStats {
        std::int64_t total = 0;
        SlotList slots;  // ascending; may hold slots whose pair has changed
    };
    struct QueueEntry {
        std::int64_t total;
        Slot last;
        TokenPair pair;
    };
    struct LowerPriority {
        bool operator()(const QueueEntry& a, const QueueEntry& b) const {
            if (a.total != b.total) return a.total < b.total;
            return a.last > b.last;
        }
    };

    static std::uint64_t key_of(TokenPair pair) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pair.left)) << 32) |
               static_cast<std::uint32_t>(pair.right);
    }
    bool holds(Slot slot, TokenPair pair) const {
        const Link& link = links_[slot];
        return link.token == pair.left && link.next != none && links_[link.next].token == pair.right;
    }
    // The word holding `slot`, searched from word `from` on, which must
    // start at or before it: a merge visits its occurrences in slot order,
    // so each search starts where the last one ended.
    std::size_t word_at(Slot slot, std::size_t from) const;
    // Queues `pair` with its live total and last occurrence.
    void enqueue(TokenPair pair, PairStats& stats);
    // The queue's top once it is fresh (dropping the entries of pairs gone
    // and requeuing stale ones on the way), or nullptr when the queue is empty.
    const QueueEntry* fresh_top();
    // Takes the top's pair off the queue for good.
    void pass_over_top();

    // All words' tokens back to back, as a doubly linked list per word. A
    // token and its links share a slot, so a merge's visit to an occurrence
    // and its neighbours reads one place in memory, not three.
    struct Link {
        TokenId token;
        Slot next;
        Slot prev;
    };
    std::vector<Link> links_;
    std::vector<Slot> word_starts_;
    std::vector<std::int64_t> word_counts_;

    // A pair whose total falls to 0 is dropped: it can never occur again.
    PairMap<PairStats> pairs_;
    std::priority_queue<QueueEntry, std::vector<QueueEntry>, LowerPriority> queue_;
};

}  // namespace Tokfen
