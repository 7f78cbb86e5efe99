#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/words/word_counts.hpp"

namespace Tokfen {

// Cuts a byte stream into the words of the Unicode word rule and counts
// them. Over the characters of the text, with
//   W = [\p{L}\p{M}]  (letters of any script and combining marks),
//   N = \p{N}         (digits and other numbers),
//   S = [\p{Z}\t\n\x0B\f\r\x85]  (whitespace),
//   P = any other character (punctuation, symbols, controls, ...),
// the words are, leftmost first, the matches of
//   " ?W+| ?N+| ?P+|S+?(?= [WNP])|S+"
// that is: runs of one class each, a single leading space joined to the run
// that follows it, and a run of whitespace giving up its last space when
// that space directly precedes a W, N or P character. A byte that is not
// part of valid UTF-8 is a word of its own, and belongs to no class.
//
// The stream may arrive in blocks of any size; the words are the same as for
// the whole text at once.
class UnicodeWordSplitter {
public:
    explicit UnicodeWordSplitter(WordCounts& counts) : counts_(counts) {}

    void feed(std::string_view block);
    // Counts the words still pending at the end of the stream.
    void finish();

private:
    // Counts the words of `text` that can be told apart without the bytes
    // that follow it (all of them at the end); returns where the rest begins.
    std::size_t count_words(std::string_view text, bool at_end);

    WordCounts& counts_;
    std::string carried_;  // bytes whose words depend on what follows
    // Of the carried bytes, how many are already known to belong to the
    // pending word: a long word is not scanned again with every block.
    std::size_t carried_checked_ = 0;
};

// The words of the Unicode rule as pieces, in the shape of
// splitting/piece_ends.hpp: what encoding a model of this rule cuts a text
// into. Throws Error (unavailable) in a build without utf8proc.
std::size_t split_unicode_words(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                std::size_t max_pieces, bool more_may_follow);

// Whether this build has the Unicode word rule (it needs utf8proc).
bool unicode_words_available();

// Whether the text can be cut before `at` so that each side, split on its
// own, gives the words of the whole: a "\n" that follows an ASCII character
// other than whitespace. That character is a whole character of class W, N
// or P, so its run ends before the "\n" (class S) whether the "\n" or the
// end of the text follows; and the run of whitespace starting at the "\n"
// starts there in the whole too, with nothing before it to join. Never at 0
// or at the end, where the bytes on the other side are not seen.
inline bool is_unicode_safe_cut(std::string_view text, std::size_t at) {
    if (at < 1 || at >= text.size() || text[at] != '\n') return false;
    const auto before = static_cast<unsigned char>(text[at - 1]);
    const bool whitespace = before == ' ' || (before >= '\t' && before <= '\r');  // \t \n \v \f \r
    return before < 0x80 && !whitespace;
}

}  // namespace Tokfen
