#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Tokfen {

// How a text is cut into words:
//  - delimiters: the rule `train` always uses (see WordSplitter); a model
//    trained with it encodes each text whole;
//  - unicode: runs of letters, numbers, other characters and whitespace of
//    any script (see UnicodeWordSplitter);
//  - gpt2, cl100k, o200k: the split patterns of those vocabularies (see
//    named_patterns.hpp), run by hand-written splitters;
//  - pattern: a regular expression of the caller's (see RegexPattern).
enum class WordRule { delimiters, unicode, gpt2, cl100k, o200k, pattern };

// The names of the rules that have one, in the order of WordRule: what the
// module's `word_rule` and the command's `--word-rule` take.
inline constexpr std::array<std::string_view, 5> word_rule_choices{"delimiters", "unicode", "gpt2", "cl100k",
                                                                   "o200k"};

// The same names as messages list them.
inline constexpr const char* word_rule_names = "'delimiters', 'unicode', 'gpt2', 'cl100k' or 'o200k'";

// The rule a name of word_rule_choices stands for, or nothing.
std::optional<WordRule> word_rule_named(std::string_view name);

// A word rule together with its expression when it is `pattern`: what a
// model remembers of how it cuts texts.
struct SplitRule {
    WordRule rule = WordRule::delimiters;
    std::string pattern;  // the expression of a `pattern` rule; empty otherwise

    // Whether encoding cuts a text into words first; a model of the
    // delimiters rule encodes each text whole.
    bool splits_when_encoding() const { return rule != WordRule::delimiters; }

    friend bool operator==(const SplitRule& a, const SplitRule& b) {
        return a.rule == b.rule && a.pattern == b.pattern;
    }
    friend bool operator!=(const SplitRule& a, const SplitRule& b) { return !(a == b); }
};

// How messages name a split rule: its name, or "pattern '<expression>'".
std::string describe(const SplitRule& rule);

}  // namespace Tokfen
