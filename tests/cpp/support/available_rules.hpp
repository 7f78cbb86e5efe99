#pragma once

#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

// Whether this build has the rule: the Unicode rule needs utf8proc and
// patterns PCRE2, which the Windows build lacks; the named rules are always
// there.
inline bool rule_available(WordRule rule) {
    if (rule == WordRule::unicode) return unicode_words_available();
    if (rule == WordRule::pattern) return regex_patterns_available();
    return true;
}

}  // namespace Tokfen
