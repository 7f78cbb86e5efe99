#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/splitting/match_budget.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

// Where a splitter hands each piece: a callable taken by reference, called
// once per piece (no allocation, no virtual call).
class PieceSink {
public:
    template <typename F>
    PieceSink(F& f) : target_(&f), call_([](void* target, std::string_view piece) { (*static_cast<F*>(target))(piece); }) {}
    void operator()(std::string_view piece) const { call_(target_, piece); }

private:
    void* target_;
    void (*call_)(void*, std::string_view);
};

// A split rule ready to cut texts into pieces (the words training counts
// and encoding encodes one by one). The rule's splitter is chosen here, in
// one place: the hand-written ones for the named rules, PCRE2 for patterns.
//
// Bytes that are not valid UTF-8 cut the text there, as an end of text
// would, and each is a piece of its own (the delimiters rule, which works on
// bytes, has its own treatment; see WordSplitter). Safe to use from many
// threads at once.
class TextSplitter {
public:
    // Throws Error (invalid_pattern) for a pattern the engine refuses, or
    // Error (unavailable) for a rule this build lacks.
    explicit TextSplitter(const SplitRule& rule);

    const SplitRule& rule() const { return rule_; }

    // Whether a text split in two where is_named_pattern_safe_cut allows
    // splits as the whole: for the named rules and the patterns their
    // splitters, or Llama 3's, cut.
    bool cuts_apart_at_named_pattern_safe_cuts() const {
        return splitter_ == WordRule::gpt2 || splitter_ == WordRule::cl100k || splitter_ == WordRule::o200k ||
               (splitter_ == WordRule::pattern && pattern_splitter_ == PatternSplitter::llama3);
    }

    // Calls `sink` with each piece of the whole text, in order. Not for the
    // delimiters rule, whose models encode texts whole.
    //
    // A pattern's matching on one text (one call of these) has a budget
    // proportional to the text's length (MatchBudget), past which the text
    // is refused (Error, invalid_pattern), and checks `cancel` every few
    // milliseconds of matching.
    void for_each_piece(std::string_view text, PieceSink sink, Cancellation& cancel = Cancellation::none()) const;

    // For a text that arrives in blocks: calls `sink` with each piece of
    // `text` from `from` on that no bytes appended to it can change, and
    // returns where the rest begins. The caller keeps the rest, with up to
    // context_bytes() bytes before it, appends the next block and goes on
    // from the rest: the bytes before `from` are what a lookbehind sees.
    std::size_t for_each_final_piece(std::string_view text, std::size_t from, PieceSink sink,
                                     Cancellation& cancel = Cancellation::none()) const;
    // The pieces of the whole text from `from` on, the bytes before it seen
    // only by lookbehinds: how a text that came in blocks ends.
    void for_each_piece_from(std::string_view text, std::size_t from, PieceSink sink,
                             Cancellation& cancel = Cancellation::none()) const;

    // How many bytes before the rest a caller keeps between blocks: enough
    // for the longest lookbehind of a pattern (4 bytes a character).
    std::size_t context_bytes() const { return context_bytes_; }

    // Counts the words of one whole text into `counts`, after those there;
    // any rule, the delimiters rule included.
    void count(std::string_view text, WordCounts& counts, Cancellation& cancel = Cancellation::none()) const;

private:
    // Appends the ends of pieces from `from` on, within the valid UTF-8 run
    // of `text` that starts at `run_begin`; see piece_ends.hpp.
    std::size_t split_run(std::string_view run, std::size_t from, std::vector<std::size_t>& ends,
                          bool more_may_follow, MatchBudget& budget) const;
    std::size_t pieces(std::string_view text, std::size_t from, PieceSink sink, bool more_may_follow,
                       Cancellation& cancel) const;

    // The hand-written splitters that stand in for PCRE2 on the patterns
    // they are proven to cut alike.
    enum class PatternSplitter { pcre2, default_superwords, llama3 };

    SplitRule rule_;
    WordRule splitter_;  // the rule whose splitter cuts: a named one for a named pattern's string
    PatternSplitter pattern_splitter_;  // for the pattern rule (splitter_ == WordRule::pattern)
    std::optional<RegexPattern> regex_;
    std::size_t context_bytes_ = 0;
};

// Counts the words of a text that arrives in blocks, under any rule but the
// delimiters rule (see WordSplitter for that one). A word that is still
// unfinished is split again only once the bytes from its start have doubled,
// so a word of any length costs time in proportion to it.
class StreamedWordCounter {
public:
    StreamedWordCounter(const TextSplitter& splitter, WordCounts& counts, Cancellation& cancel = Cancellation::none())
        : splitter_(splitter), counts_(counts), cancel_(cancel) {}

    void feed(std::string_view block);
    void finish();

private:
    const TextSplitter& splitter_;
    WordCounts& counts_;
    Cancellation& cancel_;
    std::string carried_;
    std::size_t carried_from_ = 0;  // where the rest begins in carried_; before it, context
    std::size_t split_again_at_ = 0;  // bytes from the rest's start that the next split waits for
};

// When a streamed split that left `unsplit` bytes after its last piece is
// tried again: once twice as many have come, so that the bytes of an
// unfinished piece are gone over a bounded number of times in all.
inline std::size_t next_split_size(std::size_t unsplit) { return unsplit > SIZE_MAX / 2 ? SIZE_MAX : 2 * unsplit; }

// What a streamed split keeps of `text` once its pieces up to `rest` are
// taken: the rest and up to `context` bytes before it. Returns where the
// rest begins in what is kept.
std::size_t keep_rest(std::string& text, std::size_t rest, std::size_t context);

}  // namespace Tokfen
