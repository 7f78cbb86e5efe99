/*
 * Counts words in an open-addressed hash table. Each non-empty slot holds an entry number plus
 * one, entries keep hash, offset and count in order of first occurrence, and the words' bytes lie
 * end to end in one string. Adding a word looks up its slot, then either raises the count found
 * there or checks the limits, grows the slots if needed and appends an entry. Merging another
 * table goes through the same path, reusing its hashes when the keys match.
 */
#include "tokenizer/word_counts.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Tokfen {

// Probing is triangular (steps of 1, 2, 3, ... slots): over a power-of-two
// table it visits every slot, and keys that share a first slot part ways at
// once instead of piling up in one run.
std::size_t WordCounts::find_slot(std::string_view word, std::uint64_t hash) const {
    // Needs a non-empty slot array, which add_hashed checks first. The loop ends because at least
    // half the slots stay empty.
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = home_of(hash);
    for (std::size_t step = 1;; slot = (slot + step++) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == 0) return slot;
        if (entries_[held - 1].hash == hash && word_of(held - 1) == word) return slot;
    }
}

std::size_t WordCounts::longest_probe() const {
    std::size_t longest = 0;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        std::size_t slot = home_of(entries_[k].hash);
        // A word in its home slot counts as one step, and an empty table gives 0.
        std::size_t steps = 1;
        while (slots_[slot] != k + 1) slot = (slot + steps++) & mask;
        longest = std::max(longest, steps);
    }
    return longest;
}

void WordCounts::grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    // The new array is allocated before the swap, so a failed allocation leaves the table as it
    // was.
    slots_.swap(slots);
    shift_ = 64;
    // For 1024 slots ten halvings bring the shift to 54, and the top ten bits of a hash then give
    // a slot from 0 to 1023.
    for (std::size_t size = slots_.size(); size > 1; size /= 2) --shift_;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        std::size_t slot = home_of(entries_[k].hash);
        // Entries are distinct, so the first empty slot will do and no words are compared.
        for (std::size_t step = 1; slots_[slot] != 0; slot = (slot + step++) & mask) {
        }
        slots_[slot] = static_cast<std::uint32_t>(k + 1);
    }
}

void WordCounts::check_room_for(std::string_view word) const {
    if (entries_.size() >= limits_.max_words) {
        throw std::length_error("[ERROR]::CORPUS_TOO_LARGE: it holds more than " + std::to_string(limits_.max_words) +
                                " distinct words, the most training can take");
    }
    // Subtracting cannot wrap, as this check keeps the bytes held within the limit; adding the
    // sizes could.
    if (word.size() > limits_.max_word_bytes - bytes_.size()) {
        throw std::length_error("[ERROR]::CORPUS_TOO_LARGE: its distinct words hold more than " +
                                std::to_string(limits_.max_word_bytes) + " bytes, the most training can take");
    }
}

void WordCounts::add(std::string_view word, std::int64_t times) {
    add_hashed(word, keyed_hash(word, key_), times);
}

void WordCounts::add_hashed(std::string_view word, std::uint64_t hash, std::int64_t times) {
    std::size_t slot = 0;
    if (!slots_.empty()) {
        slot = find_slot(word, hash);
        if (slots_[slot] != 0) {
            std::int64_t& count = entries_[slots_[slot] - 1].count;
            std::int64_t total = 0;
            if (__builtin_add_overflow(count, times, &total)) {
                throw std::overflow_error("[ERROR]::COUNTS_TOO_LARGE: a word's count reaches 2^63");
            }
            count = total;
            return;
        }
    }
    // A new word.
    check_room_for(word);
    // With 1024 slots the 512th word still fits and the 513th doubles them. The slot found before
    // is then stale and is looked up again.
    if ((entries_.size() + 1) * 2 > slots_.size()) {  // at most half full
        grow();
        slot = find_slot(word, hash);
    }
    entries_.push_back({hash, bytes_.size(), times});
    try {
        bytes_.append(word);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
    // Written last, so no slot names an entry whose bytes could not be stored.
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
}

void WordCounts::append(const WordCounts& later) {
    // Tables of one process share the key, and with it the hashes.
    const bool same_key = later.key_.first == key_.first && later.key_.second == key_.second;
    for (std::size_t k = 0; k < later.entries_.size(); ++k) {
        const std::string_view word = later.word_of(k);
        add_hashed(word, same_key ? later.entries_[k].hash : keyed_hash(word, key_), later.entries_[k].count);
    }
}

std::vector<WordCount> WordCounts::entries() const {
    std::vector<WordCount> listed;
    listed.reserve(entries_.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) listed.push_back({word_of(k), entries_[k].count});
    return listed;
}

}  // namespace Tokfen
