#pragma once

#include <string>
#include <string_view>

namespace Tokfen {

// The split pattern, for RegexPattern (PCRE2), that cuts every text into the
// pieces a tokenizer.json's Split(pattern, behavior "Isolated") cuts it into
// with Hugging Face's tokenizers, where Oniguruma runs the pattern.
//
// Two differences are made up for. The pieces: Split keeps each stretch
// that no match covers as one piece (and, after an empty match, the stretch
// up to the next match), where RegexPattern makes each of its characters a
// piece; so the stretch is matched too, by an alternative that takes
// characters up to where the pattern matches again (the published patterns
// cover every character, and their pieces are not changed by it). The dialect: Oniguruma, in the Ruby syntax tokenizers
// uses, reads ^ and $ at every line, (?m) as PCRE2's (?s), \h as a hex
// digit, \v as the vertical tab, \uHHHH as a code point, {,n} as {0,n}, and
// takes marks and all numbers as word characters (\w, \b) but not U+180E as
// a space (\s); these are written in PCRE2's terms.
//
// What Tokfen cannot be sure to run alike is refused, saying what and at
// which byte of `pattern`: back-references, subroutine calls and escapes
// outside a common set; \G (where a search begins: tokenizers searches
// again after each match, Tokfen also after each unmatched stretch); \w, \W,
// \S and \H inside a class; nested classes,
// intersections (&&) and POSIX brackets; {n,m}+ (a repeat of a repeat to
// Oniguruma, possessive to PCRE2); options other than i and m; and, with
// (?i) anywhere, characters past ASCII or the letters ss, st, ff, fi and fl
// in a row, which Oniguruma's full case folding matches with one character
// (ß, U+FB06, ...) and PCRE2's does not. Named groups are kept as groups;
// comments are dropped, ending where Oniguruma ends them (a backslash in
// one escapes the next character).
//
// Throws Error (invalid_vocabulary, naming `source`).
std::string pcre2_split_regex(std::string_view pattern, const std::string& source);

// The same for a Split whose pattern is a String: `text` matched literally.
// Throws Error (invalid_vocabulary) for an empty text.
std::string pcre2_split_string(std::string_view text, const std::string& source);

}  // namespace Tokfen
