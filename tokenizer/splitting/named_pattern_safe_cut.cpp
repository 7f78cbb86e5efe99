// Where a text can be cut so that each side splits on its own as the whole
// does, under all four named patterns (gpt2, cl100k, o200k, Llama 3).
//
// None of the patterns looks behind, so the right side splits as the whole
// does from the cut on as long as a piece of the whole starts there. What
// can differ is the left side's last pieces, whose matches may look at the
// end of the text (\s++$, (?!\S), runs and contractions cut short). Two
// kinds of places are safe:
//
// 1. Before a line break (\r or \n) that follows an ASCII letter or digit.
//    The piece holding that letter or digit is a run of letters or of
//    numbers, a digit group or a contraction: it ends before the line break,
//    which none of those can take in, and it ends there just as well when
//    the text ends instead. Every earlier piece ended before it without
//    looking past it.
//
// 2. Before an ASCII character other than whitespace and "/" that follows
//    a "\n" that follows a character other than whitespace. The "\n" is a
//    piece of its own in the whole (gpt2: \s, cl100k: \s*[\r\n], o200k and
//    Llama 3: \s*[\r\n]+) and in the left side (\s++$ for gpt2 and cl100k,
//    \s*[\r\n]+ for o200k and Llama 3), or it ends a piece of punctuation
//    ([\r\n]*+ in cl100k, [\r\n]* in Llama 3, [\r\n/]* in o200k) that the
//    next character, being none of \r, \n, "/", ends just as the end of the
//    text does. No earlier piece reaches the "\n": the character before it
//    is not whitespace, no run of letters, numbers or punctuation takes in a
//    line break and no contraction has one. (The character before the "\n"
//    matters: in " \nx", GPT-2 cuts " " and "\n" but splits " \n" alone as
//    one piece.)
#include "tokenizer/splitting/character_classes.hpp"
#include "tokenizer/splitting/named_splitters.hpp"

namespace Tokfen {

namespace {

bool is_ascii_letter_or_digit(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

bool is_continuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

// Whether the character that ends just before `end` may be whitespace. A
// byte that is no part of a valid sequence ending there is a character of
// class `other` to the splitters, whichever way they came to it. The text
// may be a window of a larger one that starts inside a character: where the
// bytes before `end` reach back to its start and are all continuation
// bytes, the character's first bytes are out of sight, and it may be
// whitespace (U+3000 is E3 80 80).
bool may_end_in_whitespace(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(text[start])) --start;
    if (start == 0 && end < 4 && is_continuation(text[0])) return true;
    const Character c = character_at(text.substr(0, end), start, false);
    return start + c.length == end && (c.classes & character_class::space);
}

}  // namespace

bool is_named_pattern_safe_cut(std::string_view text, std::size_t at) {
    if (at < 2 || at >= text.size()) return false;
    const char next = text[at];
    if (next == '\r' || next == '\n') return is_ascii_letter_or_digit(text[at - 1]);
    if (text[at - 1] != '\n') return false;
    const auto next_byte = static_cast<std::uint8_t>(next);
    if (next_byte >= 0x80 || next == '/' || (ascii_character_classes[next_byte] & character_class::space)) return false;
    return !may_end_in_whitespace(text, at - 1);
}

}  // namespace Tokfen
