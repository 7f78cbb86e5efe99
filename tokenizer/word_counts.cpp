#include "tokenizer/word_counts.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Tokfen {

std::uint64_t WordCounts::hash_of(std::string_view word) {
    // Eight bytes at a time, each block mixed by a multiply and a shift;
    // words are short, so this beats byte-wise hashes by a wide margin.
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = word.size() * multiplier;
    std::size_t at = 0;
    for (; at + 8 <= word.size(); at += 8) {
        std::uint64_t block;
        std::memcpy(&block, word.data() + at, 8);
        hash = (hash ^ block) * multiplier;
        hash ^= hash >> 29;
    }
    if (at < word.size()) {
        std::uint64_t block = 0;  // a byte loop: a memcpy of variable length is a library call
        for (std::size_t k = at; k < word.size(); ++k) {
            block |= std::uint64_t{static_cast<unsigned char>(word[k])} << (8 * (k - at));
        }
        hash = (hash ^ block) * multiplier;
        hash ^= hash >> 29;
    }
    hash *= multiplier;
    return hash ^ (hash >> 32);
}

std::size_t WordCounts::find_slot(std::string_view word, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == 0) return slot;
        const Entry& entry = entries_[held - 1];
        if (entry.hash == hash && word_of(entry) == word) return slot;
    }
}

void WordCounts::grow() {
    // Entry numbers are 32-bit in the probe array.
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max() / 2) {
        throw std::length_error("[ERROR]::CORPUS_TOO_LARGE: it holds 2^31 distinct words or more");
    }
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    slots_.swap(slots);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        std::size_t slot = entries_[k].hash & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(k + 1);
    }
}

void WordCounts::add(std::string_view word, std::int64_t times) {
    // At most half full, so probe runs stay short.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = hash_of(word);
    const std::size_t slot = find_slot(word, hash);
    if (slots_[slot] != 0) {
        entries_[slots_[slot] - 1].count += times;
        return;
    }
    entries_.push_back({hash, bytes_.size(), word.size(), times});
    try {
        bytes_.append(word);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
}

void WordCounts::append(const WordCounts& later) {
    for (const Entry& entry : later.entries_) add(later.word_of(entry), entry.count);
}

std::vector<WordCount> WordCounts::entries() const {
    std::vector<WordCount> listed;
    listed.reserve(entries_.size());
    for (const Entry& entry : entries_) listed.push_back({word_of(entry), entry.count});
    return listed;
}

}  // namespace Tokfen
