#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/splitting/match_budget.hpp"

namespace Tokfen {

// A split pattern compiled by PCRE2, in UTF and Unicode-property mode
// (PCRE2_UTF | PCRE2_UCP), JIT-compiled where the platform allows. Each
// match of the pattern is a piece; a character no match covers is a piece
// of its own; an empty match is no piece. The pieces are those of Python's
// regex.finditer(pattern + r"|[\s\S]"): tiktoken's for a pattern that
// covers every character, as its own do (tiktoken drops what a pattern
// leaves uncovered; kept here, every text decodes back whole), with the pattern
// read as PCRE2 reads it: \w, \d, \s and \p{..} follow PCRE2's Unicode
// tables, \Z matches before a final newline as $ does (Python's \Z is
// PCRE2's \z), a code point is written \x{e9} (Python's \u00e9 is
// refused), and a lookbehind must have a bounded length. Safe to use from
// many threads at once.
class RegexPattern {
public:
    // Throws Error (invalid_pattern) naming what PCRE2 refuses and where
    // ("<PCRE2's message> at offset <n>", in bytes of the pattern), or
    // Error (unavailable) in a build without PCRE2. Refuses as well an empty
    // pattern (every character would be a piece: write (?s:.) to mean that),
    // \K (a match would no longer cover the text from where it began) and
    // \C (a piece could end inside a character).
    explicit RegexPattern(std::string_view pattern);
    ~RegexPattern();
    RegexPattern(RegexPattern&&) noexcept;
    RegexPattern& operator=(RegexPattern&&) noexcept;

    const std::string& pattern() const;

    // How many characters before a match's start the pattern may look at
    // (its longest lookbehind; \b and \B look at one): what a caller that
    // splits a text in parts keeps of the part before.
    std::size_t lookbehind() const;

    // See piece_ends.hpp. `text` is the whole subject: a lookbehind at
    // `from` sees the bytes before it. The work is spent from `budget`, one
    // budget for all the calls on one text, whose cancellation is checked
    // every few milliseconds of matching (throwing Cancelled). A text that
    // spends the whole budget, or on which a match needs more memory than
    // the budget allows or more than the JIT's stack, throws Error
    // (invalid_pattern) saying so.
    std::size_t split(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                      std::size_t max_pieces, bool more_may_follow, MatchBudget& budget) const;
    // The same with a budget of its own for the text from `from` on, which
    // nothing stops.
    std::size_t split(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                      std::size_t max_pieces, bool more_may_follow) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

// Whether this build has PCRE2 (split patterns need it).
bool regex_patterns_available();

}  // namespace Tokfen
