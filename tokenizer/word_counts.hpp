#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/keyed_hash.hpp"

namespace Tokfen {

struct WordCount {
    std::string_view word;
    std::int64_t count;
};

// What training can take: token positions are numbered with 32 bits, so the
// distinct words may hold at most `max_word_bytes` bytes in all (a word
// starts with one token per byte), and at most `max_words` distinct words.
struct WordLimits {
    std::uint64_t max_word_bytes = 0xFFFFFFFEull;  // 2^32 - 2
    std::uint64_t max_words = 0x7FFFFFFFull;       // 2^31 - 1
};

// The distinct words of a corpus with their counts. Entries are kept in the
// order in which each word first occurred, so training (and the way it
// settles ties) is the same on every platform and standard library, and
// never depends on the hash key.
//
// Counting is the hot loop of corpus loading, so the table is open-addressed
// over flat arrays: the words' bytes back to back in one buffer, and a probe
// array of entry numbers, rather than one allocation per word. Words are
// hashed with the process's secret key (see keyed_hash.hpp), so no corpus
// can be made whose words all collide.
class WordCounts {
public:
    WordCounts() = default;
    explicit WordCounts(WordLimits limits, HashKey key = process_hash_key()) : limits_(limits), key_(key) {}

    // Adds `times` occurrences of `word`, creating its entry at the end when
    // new. A new word beyond the limits throws std::length_error
    // "[ERROR]::CORPUS_TOO_LARGE: ..." naming the limit, before anything is
    // reserved for it; the table is unchanged.
    void add(std::string_view word, std::int64_t times = 1);

    // Adds every entry of `later`, as if its text had followed this one's.
    void append(const WordCounts& later);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The bytes of all distinct words together.
    std::size_t word_bytes() const { return bytes_.size(); }

    // Entries in first-occurrence order; the views live as long as the table
    // and until the next `add`.
    std::vector<WordCount> entries() const;

    // The most probe steps any word needs to be found: how well the hash
    // spreads the words (a check for tests, not used in counting).
    std::size_t longest_probe() const;

private:
    // A word's bytes run from its offset to the next entry's (or the end).
    struct Entry {
        std::uint64_t hash;
        std::size_t offset;  // of the word's bytes in bytes_
        std::int64_t count;
    };

    std::string_view word_of(std::size_t entry) const {
        const std::size_t end = entry + 1 < entries_.size() ? entries_[entry + 1].offset : bytes_.size();
        return {bytes_.data() + entries_[entry].offset, end - entries_[entry].offset};
    }
    // The first probe position of a hash: its high bits, so hashes that
    // share their low bits still start apart.
    std::size_t home_of(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }
    // The probe position holding `word`, or the empty one where it would go.
    std::size_t find_slot(std::string_view word, std::uint64_t hash) const;
    void add_hashed(std::string_view word, std::uint64_t hash, std::int64_t times);
    void check_room_for(std::string_view word) const;
    void grow();

    WordLimits limits_;
    HashKey key_ = process_hash_key();
    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // entry number + 1; 0 is empty
    unsigned shift_ = 64;               // 64 - log2(slots_.size())
};

}  // namespace Tokfen
