#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tokfen {

struct WordCount {
    std::string_view word;
    std::int64_t count;
};

// The distinct words of a corpus with their counts. Entries are kept in the
// order in which each word first occurred, so training (and the way it
// settles ties) is the same on every platform and standard library.
//
// Counting is the hot loop of corpus loading, so the table is open-addressed
// over flat arrays: the words' bytes back to back in one buffer, and a probe
// array of entry numbers, rather than one allocation per word.
class WordCounts {
public:
    // Adds `times` occurrences of `word`, creating its entry at the end when new.
    void add(std::string_view word, std::int64_t times = 1);

    // Adds every entry of `later`, as if its text had followed this one's.
    void append(const WordCounts& later);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Entries in first-occurrence order; the views live as long as the table
    // and until the next `add`.
    std::vector<WordCount> entries() const;

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t offset;  // of the word's bytes in bytes_
        std::size_t length;
        std::int64_t count;
    };

    static std::uint64_t hash_of(std::string_view word);
    std::string_view word_of(const Entry& entry) const { return {bytes_.data() + entry.offset, entry.length}; }
    // The probe position holding `word`, or the empty one where it would go.
    std::size_t find_slot(std::string_view word, std::uint64_t hash) const;
    void grow();

    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // entry number + 1; 0 is empty
};

}  // namespace Tokfen
