#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/hashing/keyed_hash.hpp"
#include "tokenizer/platform/bits.hpp"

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
// over flat arrays: the words' bytes back to back in one buffer, counts in
// entry order, and 16-byte probe slots that hold a word's length and first
// eight bytes. Most words are eight bytes or shorter, so a lookup usually
// touches one slot and one count, and never the words' bytes. Words are
// hashed with the process's secret key (see keyed_hash.hpp), so no corpus
// can be made whose words all collide.
class WordCounts {
public:
    WordCounts() = default;
    explicit WordCounts(WordLimits limits, HashKey key = process_hash_key()) : limits_(limits), key_(key) {}

    // Adds `times` occurrences of `word`, creating its entry at the end when
    // new. A new word beyond the limits throws Error (corpus_too_large)
    // "[ERROR]::CORPUS_TOO_LARGE: ..." naming the limit, before anything is
    // reserved for it; the table is unchanged.
    void add(std::string_view word, std::int64_t times = 1) {
        if (word.size() == 1) {
            add_byte(static_cast<std::uint8_t>(word[0]), times);
            return;
        }
        add_hashed(word, head_of(word), keyed_hash(word, key_), times);
    }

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
    };
    struct Slot {
        std::uint64_t head;     // the word's first eight bytes (head_of)
        std::uint32_t size;     // of the word; a word holds fewer than 2^32 bytes
        std::uint32_t entry;    // entry number + 1; 0 is an empty slot
    };

    // What a slot holds of a word's bytes.
    static std::uint64_t head_of(std::string_view word) {
        return short_bytes_as_integer(word.data(), word.size() < 8 ? word.size() : 8);
    }
    std::string_view word_of(std::size_t entry) const {
        const std::size_t end = entry + 1 < entries_.size() ? entries_[entry + 1].offset : bytes_.size();
        return {bytes_.data() + entries_[entry].offset, end - entries_[entry].offset};
    }
    // The first probe position of a hash: its high bits, so hashes that
    // share their low bits still start apart.
    std::size_t home_of(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }
    bool holds(const Slot& slot, std::string_view word, std::uint64_t head) const {
        if (slot.head != head || slot.size != word.size()) return false;
        if (word.size() <= 8) return true;
        const char* held = bytes_.data() + entries_[slot.entry - 1].offset;
        return std::memcmp(held + 8, word.data() + 8, word.size() - 8) == 0;
    }
    // The probe position holding `word`, or the empty one where it would go.
    // Probing is triangular (steps of 1, 2, 3, ... slots): over a
    // power-of-two table it visits every slot, and keys that share a first
    // slot part ways at once instead of piling up in one run.
    std::size_t find_slot(std::string_view word, std::uint64_t head, std::uint64_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = home_of(hash);
        for (std::size_t step = 1;; slot = (slot + step++) & mask) {
            if (slots_[slot].entry == 0 || holds(slots_[slot], word, head)) return slot;
        }
    }

    // One-byte words (delimiters, mostly) skip the table once they have an entry.
    void add_byte(std::uint8_t byte, std::int64_t times) {
        if (const std::uint32_t entry = byte_entries_[byte]) {
            add_to_count(entry - 1, times);
            return;
        }
        const char word = static_cast<char>(byte);
        add_hashed({&word, 1}, byte, keyed_hash({&word, 1}, key_), times);
    }
    void add_hashed(std::string_view word, std::uint64_t head, std::uint64_t hash, std::int64_t times) {
        if (!slots_.empty()) {
            const std::size_t slot = find_slot(word, head, hash);
            if (slots_[slot].entry != 0) {
                add_to_count(slots_[slot].entry - 1, times);
                return;
            }
        }
        add_new(word, head, hash, times);
    }
    void add_to_count(std::size_t entry, std::int64_t times) {
        std::int64_t total = 0;
        if (!checked_add(counts_[entry], times, total)) count_overflowed();
        counts_[entry] = total;
    }
    [[noreturn]] static void count_overflowed();
    void add_new(std::string_view word, std::uint64_t head, std::uint64_t hash, std::int64_t times);
    void check_room_for(std::string_view word) const;
    void grow();

    WordLimits limits_;
    HashKey key_ = process_hash_key();
    std::string bytes_;
    std::vector<Entry> entries_;
    std::vector<std::int64_t> counts_;  // by entry
    std::vector<Slot> slots_;
    unsigned shift_ = 64;  // high_bits_shift(slots_.size())
    std::array<std::uint32_t, 256> byte_entries_{};  // entry number + 1 of each one-byte word
};

}  // namespace Tokfen
