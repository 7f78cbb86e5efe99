/*
 * Inserts words that the inline lookup in the header did not find, and grows, merges and lists the
 * table. A new word passes the limits first, then gets all the memory it needs, and only then is
 * written to the entries, counts, bytes and one slot, which must stay in step. Slots refer to
 * entries by number plus one, so they can be rebuilt from the entries alone, without changing
 * first-occurrence order.
 */
#include "tokenizer/words/word_counts.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tokenizer/platform/huge_pages.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen {

namespace {

// Doubling, where reserve(size() + 1) would copy the whole vector every time.
template <typename T>
void room_for_one_more(std::vector<T>& items) {
    if (items.size() == items.capacity()) items.reserve(std::max<std::size_t>(16, items.capacity() * 2));
}

}  // namespace

std::size_t WordCounts::longest_probe() const {
    std::size_t longest = 0;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        std::size_t slot = home_of(entries_[k].hash);
        // Follows the same triangular steps as find_slot, so a word in its home slot counts 1 and
        // one found two probes later counts 3.
        std::size_t steps = 1;
        while (slots_[slot].entry != k + 1) slot = (slot + steps++) & mask;
        longest = std::max(longest, steps);
    }
    return longest;
}

void WordCounts::grow() {
    const std::size_t slot_count = slots_.empty() ? 1024 : slots_.size() * 2;
    std::vector<Slot> slots;
    slots.reserve(slot_count);
    // Lookups land all over the table: huge pages spare it most TLB misses.
    advise_huge_pages(slots.data(), slot_count * sizeof(Slot));
    // The first write to the new memory, so the advice above has to come before it.
    slots.assign(slot_count, Slot{0, 0, 0});
    slots_.swap(slots);
    // home_of reads shift_, so it must match the new size before any entry is placed.
    shift_ = high_bits_shift(slots_.size());
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        std::size_t slot = home_of(entries_[k].hash);
        // Entries are distinct, so the first empty slot will do and no words are compared.
        for (std::size_t step = 1; slots_[slot].entry != 0; slot = (slot + step++) & mask) {
        }
        const std::string_view word = word_of(k);
        slots_[slot] = {head_of(word), static_cast<std::uint32_t>(word.size()), static_cast<std::uint32_t>(k + 1)};
    }
}

void WordCounts::check_room_for(std::string_view word) const {
    if (entries_.size() >= limits_.max_words) {
        throw Error(ErrorKind::corpus_too_large, "it holds more than " + std::to_string(limits_.max_words) +
                                " distinct words, the most training can take");
    }
    // Stored bytes never exceed the limit, so this subtraction cannot wrap.
    if (word.size() > limits_.max_word_bytes - bytes_.size()) {
        throw Error(ErrorKind::corpus_too_large, "its distinct words hold more than " +
                                                     std::to_string(limits_.max_word_bytes) +
                                                     " bytes, the most training can take");
    }
}

void WordCounts::count_overflowed() {
    throw Error(ErrorKind::counts_too_large, "a word's count reaches 2^63");
}

void WordCounts::add_new(std::string_view word, std::uint64_t head, std::uint64_t hash, std::int64_t times) {
    check_room_for(word);
    // Everything that can fail to allocate happens before the table changes.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();  // at most half full
    room_for_one_more(entries_);
    room_for_one_more(counts_);
    if (bytes_.capacity() - bytes_.size() < word.size()) {
        bytes_.reserve(std::max(bytes_.size() + word.size(), bytes_.capacity() * 2));
    }
    // Searched only now, since grow() may have moved every slot.
    const std::size_t slot = find_slot(word, head, hash);
    // The offset is the end of bytes_ before the word is appended.
    entries_.push_back({hash, bytes_.size()});
    counts_.push_back(times);
    bytes_.append(word);
    slots_[slot] = {head, static_cast<std::uint32_t>(word.size()), static_cast<std::uint32_t>(entries_.size())};
    if (word.size() == 1) byte_entries_[static_cast<std::uint8_t>(word[0])] = static_cast<std::uint32_t>(entries_.size());
}

// Known words add to their counts and new ones go to the end in `later`'s order. If one throws,
// the words before it stay added.
void WordCounts::append(const WordCounts& later) {
    // Tables of one process share the key, and with it the hashes.
    const bool same_key = later.key_.first == key_.first && later.key_.second == key_.second;
    for (std::size_t k = 0; k < later.entries_.size(); ++k) {
        const std::string_view word = later.word_of(k);
        // Stored hashes must come from this table's key, because grow() places entries by them
        // without rehashing.
        add_hashed(word, head_of(word), same_key ? later.entries_[k].hash : keyed_hash(word, key_), later.counts_[k]);
    }
}

std::vector<WordCount> WordCounts::entries() const {
    std::vector<WordCount> listed;
    listed.reserve(entries_.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) listed.push_back({word_of(k), counts_[k]});
    return listed;
}

}  // namespace Tokfen
