/*
 * Finds special tokens in text and keeps them out of the word counts. The search takes candidate
 * starts from the automaton one range at a time and thins them to occurrences that do not overlap.
 * Streamed text passes in blocks through a cutting counter into the word counter that suits the
 * rule. Words counted beforehand are instead searched one by one, and a new table is built only if
 * one of them holds a token.
 */
#include "tokenizer/words/added_token_cutting.hpp"

#include <algorithm>
#include <functional>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {

namespace {

// The views point into the strings of `tokens`, so they are valid only while those stay in place.
std::vector<std::string_view> views_of(std::span<const ByteString> tokens) {
    std::vector<std::string_view> views;
    views.reserve(tokens.size());
    for (const ByteString& token : tokens) views.emplace_back(reinterpret_cast<const char*>(token.data()), token.size());
    return views;
}

}  // namespace

SpecialTokenSet::SpecialTokenSet(std::span<const ByteString> tokens, Cancellation& cancel)
    : automaton_(views_of(tokens), cancel) {}

std::size_t SpecialTokenSet::occurrences_in(std::string_view text, std::size_t from, std::size_t to,
                                            std::vector<TokenOccurrence>& occurrences) const {
    const std::size_t first = occurrences.size();
    automaton_.longest_starts(text, from, to, occurrences);
    // Of the places where a token starts, the first wins, and hides those
    // starting inside its token.
    std::size_t next = from;
    std::size_t kept = first;
    // Compacts in place and relies on starts in ascending order. With starts 0 (length 5), 3
    // (length 4) and 5 (length 2), the first moves `next` to 5, so 3 is dropped and 5 is kept.
    for (std::size_t k = first; k < occurrences.size(); ++k) {
        if (occurrences[k].start < next) continue;
        occurrences[kept++] = occurrences[k];
        next = occurrences[k].start + occurrences[k].length;
    }
    occurrences.resize(kept);
    // With `to` at 100, an occurrence at 98 of length 5 makes the next search start at 103, while
    // one ending at 45 leaves it at 100.
    return std::max(next, to);
}

std::optional<TokenOccurrence> SpecialTokenSet::find(std::string_view text, std::size_t from, std::size_t limit,
                                                     Cancellation& cancel) const {
    if (empty()) return std::nullopt;
    limit = std::min(limit, text.size());
    std::vector<TokenOccurrence> occurrences;
    while (from < limit) {
        cancel.checkpoint();
        // The stretch is capped by what remains, so no occurrence starting at or past `limit` is
        // reported. The vector needs no clearing, since the loop goes on only while it is empty.
        from = occurrences_in(text, from, from + std::min(limit - from, stretch_length()), occurrences);
        if (!occurrences.empty()) return occurrences.front();
    }
    return std::nullopt;
}

namespace {

template <typename Counter>
void count_blocks(const ReadTextBlock& read, Counter& counter, const SpecialTokenSet& tokens, Cancellation& cancel,
                  const std::function<void(std::size_t)>& block_read) {
    SpecialTokenCuttingCounter<Counter> cutting(tokens, counter);
    std::vector<char> block(std::size_t{1} << 20);
    // A short read does not end the text, only a read of 0 does; just the first `got` bytes of the
    // buffer belong to this block.
    while (const std::size_t got = read(block)) {
        cutting.feed(std::string_view(block.data(), got));
        if (block_read) block_read(got);
        cancel.checkpoint();
    }
    // Needed even after the last block: bytes that might have begun a token may still be held
    // back, and the last stretch is still open.
    cutting.finish();
}

}  // namespace

void count_streamed_text(const ReadTextBlock& read, const TextSplitter& splitter, const SpecialTokenSet& tokens,
                         WordCounts& counts, Cancellation& cancel, const std::function<void(std::size_t)>& block_read) {
    if (splitter.rule().rule == WordRule::delimiters) {
        WordSplitter words(counts);
        count_blocks(read, words, tokens, cancel, block_read);
    } else {
        StreamedWordCounter words(splitter, counts, cancel);
        count_blocks(read, words, tokens, cancel, block_read);
    }
}

std::optional<WordCounts> cut_counted_words(const WordCounts& counts, const SpecialTokenSet& tokens,
                                            Cancellation& cancel) {
    constexpr std::size_t words_per_checkpoint = 4096;
    if (tokens.empty()) return std::nullopt;
    // These views point into `counts`, while the stretches go into a separate table, so adding
    // them cannot invalidate the views.
    const std::vector<WordCount> entries = counts.entries();
    const auto holds_a_token = [&](std::size_t k) {
        if (k % words_per_checkpoint == 0) cancel.checkpoint();
        return tokens.find(entries[k].word, 0, entries[k].word.size()).has_value();
    };
    std::size_t first_held = 0;
    while (first_held < entries.size() && !holds_a_token(first_held)) ++first_held;
    if (first_held == entries.size()) return std::nullopt;
    WordCounts cut;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k % words_per_checkpoint == 0) cancel.checkpoint();
        // The first pass found no token in these words, so they are copied without a second
        // search.
        if (k < first_held) {
            cut.add(entries[k].word, entries[k].count);
            continue;
        }
        for_each_stretch(entries[k].word, tokens, [&](std::string_view stretch) {
            // With token "<x>", a word "a<x>b" counted 3 times adds "a" and "b" 3 times each, and
            // the word "<x>" alone leaves nothing. A stretch equal to a word already in the table
            // adds to its count.
            if (!stretch.empty()) cut.add(stretch, entries[k].count);
        });
    }
    return cut;
}

}  // namespace Tokfen
