#pragma once

// Special tokens ("<|endoftext|>") stand for themselves and are never learned
// from: before a text's words are counted, every occurrence of one is cut out
// and the stretches between are counted as texts of their own, so no word
// spans a special token and none holds part of one.
//
// Occurrences are taken leftmost-longest: scanning from the start, the first
// place where any token begins wins, and of the tokens beginning there the
// longest. After an occurrence the scan goes on past its end, so occurrences
// never overlap.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/words/token_automaton.hpp"

namespace Tokfen {

// A set of special tokens, searched for in texts in one pass over them (see
// TokenAutomaton), however many tokens there are and whatever they share.
class SpecialTokenSet {
public:
    // No tokens: nothing is ever found.
    SpecialTokenSet() = default;
    // Throws Error (invalid_argument) for an empty token; a token given twice
    // counts once. Building checks `cancel`.
    explicit SpecialTokenSet(std::span<const ByteString> tokens, Cancellation& cancel = Cancellation::none());
    explicit SpecialTokenSet(std::span<const std::string_view> tokens, Cancellation& cancel = Cancellation::none())
        : automaton_(tokens, cancel) {}

    bool empty() const { return automaton_.empty(); }
    // The length of the longest token (0 for none).
    std::size_t longest() const { return automaton_.longest(); }

    // The leftmost-longest occurrence in `text` that starts in [from, limit);
    // a token may run on past `limit`, up to the end of `text`.
    std::optional<TokenOccurrence> find(std::string_view text, std::size_t from, std::size_t limit,
                                        Cancellation& cancel = Cancellation::none()) const;

    // Calls `found(occurrence)` for each leftmost-longest occurrence in
    // `text` that starts in [from, limit), in order, as find would give them
    // one after the other from the end of the last. Checks `cancel` between
    // stretches of the text.
    template <typename Found>
    void for_each_occurrence(std::string_view text, std::size_t from, std::size_t limit, Found&& found,
                             Cancellation& cancel = Cancellation::none()) const {
        if (empty()) return;
        limit = std::min(limit, text.size());
        std::vector<TokenOccurrence> occurrences;
        while (from < limit) {
            cancel.checkpoint();
            occurrences.clear();
            from = occurrences_in(text, from, from + std::min(limit - from, stretch_length()), occurrences);
            for (const TokenOccurrence& occurrence : occurrences) found(occurrence);
        }
    }

private:
    // Appends the leftmost-longest occurrences starting in [from, to), given
    // that none before `from` reaches past it; returns where the next
    // search starts (`to`, or the end of an occurrence that runs past it).
    std::size_t occurrences_in(std::string_view text, std::size_t from, std::size_t to,
                               std::vector<TokenOccurrence>& occurrences) const;
    // A text is searched a stretch of this many places at a time, so that
    // what is found is held for one stretch only; each stretch reads up to
    // the longest token's length past its end.
    std::size_t stretch_length() const { return std::max(longest(), std::size_t{1} << 16); }

    TokenAutomaton automaton_;
};

// Calls `stretch(part)` for each stretch of `text` between occurrences of
// `tokens`, in order, empty stretches included: k occurrences give k + 1
// stretches (the whole text when there are none).
template <typename Stretch>
void for_each_stretch(std::string_view text, const SpecialTokenSet& tokens, Stretch&& stretch,
                      Cancellation& cancel = Cancellation::none()) {
    std::size_t begin = 0;
    tokens.for_each_occurrence(
        text, 0, text.size(),
        [&](TokenOccurrence found) {
            stretch(text.substr(begin, found.start - begin));
            begin = found.start + found.length;
        },
        cancel);
    stretch(text.substr(begin));
}

// The same over a text that arrives in blocks of any size, as a file is read:
// the stretches are those of the whole text at once, a token split across
// two or more blocks included. A stretch arrives in parts; `text(part)` is
// called for each part (never for an empty one), `cut()` at each occurrence,
// where one stretch ends and the next begins. Holds back at most the longest
// token's length less one byte between calls, which `finish` hands over.
class SpecialTokenStream {
public:
    explicit SpecialTokenStream(const SpecialTokenSet& tokens) : tokens_(tokens) {}

    template <typename Text, typename Cut>
    void feed(std::string_view block, Text&& text, Cut&& cut);

    // The end of the text: the bytes held back (tokens that could still
    // have begun there cannot any more).
    template <typename Text, typename Cut>
    void finish(Text&& text, Cut&& cut) {
        const std::string held = std::move(held_);
        held_.clear();
        const std::size_t end = scan(held, 0, held.size(), text, cut);
        if (end < held.size()) text(std::string_view(held).substr(end));
    }

private:
    // Hands over the occurrences starting in view[from, limit) and the bytes
    // before each; returns where the bytes not yet handed over begin.
    template <typename Text, typename Cut>
    std::size_t scan(std::string_view view, std::size_t from, std::size_t limit, Text& text, Cut& cut) const {
        tokens_.for_each_occurrence(view, from, limit, [&](TokenOccurrence found) {
            if (found.start > from) text(view.substr(from, found.start - from));
            cut();
            from = found.start + found.length;
        });
        return from;
    }
    // Hands over what is decided of view[from, ...): occurrences start only
    // where every token beginning there fits in the view. Keeps the rest.
    template <typename Text, typename Cut>
    void scan_and_hold(std::string_view view, std::size_t from, Text& text, Cut& cut) {
        const std::size_t longest = tokens_.longest();
        const std::size_t decided = view.size() >= longest ? view.size() - longest + 1 : 0;
        const std::size_t end = scan(view, from, decided, text, cut);
        const std::size_t kept = end > decided ? end : decided;
        if (kept > end) text(view.substr(end, kept - end));
        held_.assign(view.substr(kept < view.size() ? kept : view.size()));
    }

    const SpecialTokenSet& tokens_;
    std::string held_;  // bytes where a token may begin that the block ends in
};

template <typename Text, typename Cut>
void SpecialTokenStream::feed(std::string_view block, Text&& text, Cut&& cut) {
    if (tokens_.empty()) {
        if (!block.empty()) text(block);
        return;
    }
    const std::size_t longest = tokens_.longest();
    if (held_.empty()) {
        scan_and_hold(block, 0, text, cut);
        return;
    }
    if (block.size() < longest - 1) {
        // Too little to decide the held bytes: they are scanned together.
        std::string joined = held_ + std::string(block);
        scan_and_hold(joined, 0, text, cut);
        return;
    }
    // The held bytes with enough of the block behind them that every token
    // starting among them fits: they are decided here, the block on its own.
    const std::string window = held_ + std::string(block.substr(0, longest - 1));
    const std::size_t held = held_.size();
    const std::size_t end = scan(window, 0, held, text, cut);
    if (end < held) text(std::string_view(window).substr(end, held - end));
    held_.clear();
    scan_and_hold(block, end > held ? end - held : 0, text, cut);
}

// A word counter (WordSplitter, UnicodeWordSplitter, StreamedWordCounter:
// anything with feed(block) and finish(), fed again as a new text after
// finish) given only the stretches of a streamed text between special
// tokens, each counted as a text of its own: what for_each_stretch and
// counting each stretch give for the whole text.
template <typename Counter>
class SpecialTokenCuttingCounter {
public:
    SpecialTokenCuttingCounter(const SpecialTokenSet& tokens, Counter& counter) : stream_(tokens), counter_(counter) {}

    void feed(std::string_view block) {
        stream_.feed(block, [&](std::string_view part) { counter_.feed(part); }, [&] { counter_.finish(); });
    }
    void finish() {
        stream_.finish([&](std::string_view part) { counter_.feed(part); }, [&] { counter_.finish(); });
        counter_.finish();
    }

private:
    SpecialTokenStream stream_;
    Counter& counter_;
};

class TextSplitter;
class WordCounts;

// Fills `into` with up to its size in bytes of a text; 0 at its end.
using ReadTextBlock = std::function<std::size_t(std::span<char> into)>;

// Counts into `counts` the words of a text read in blocks by `read`, its
// special tokens cut out: each stretch between them is counted under
// `splitter`'s rule as a text of its own (the delimiters rule by
// WordSplitter, the others by StreamedWordCounter). After each block,
// `cancel` is checked and `block_read(size)` called when given.
void count_streamed_text(const ReadTextBlock& read, const TextSplitter& splitter, const SpecialTokenSet& tokens,
                         WordCounts& counts, Cancellation& cancel,
                         const std::function<void(std::size_t)>& block_read = {});

// `counts` (words counted elsewhere, each taken whole) with `tokens` cut out
// of every word, as they are cut out of a text: each stretch of a word
// between them is counted as a word of its own, with the word's count, at
// the word's place; empty stretches are no words. Nothing when no word holds
// a token, and `counts` can be taken as it is.
std::optional<WordCounts> cut_counted_words(const WordCounts& counts, const SpecialTokenSet& tokens,
                                            Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
