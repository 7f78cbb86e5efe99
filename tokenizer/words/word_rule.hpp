#pragma once

#include <array>
#include <cstddef>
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

// The second stage of a superword model: from rule `after` on (rule numbers
// counting from 0), training cut its words by `pattern` instead of the
// model's split rule, so later tokens can span several words; the model
// encodes by it too. The pattern cuts as a Hugging Face Split with behaviour
// "isolated" does: its matches and the stretches between them are the pieces.
struct SuperwordStage {
    std::string pattern;
    std::size_t after = 0;

    // The rule that cuts those pieces: the pattern, or else the longest run
    // of characters at none of which it matches.
    SplitRule split_rule() const;

    friend bool operator==(const SuperwordStage&, const SuperwordStage&) = default;
};

// The second-stage pattern a superword training takes when none is given:
// runs of 1 to 3 digits, runs of two or more punctuation marks (with the
// line breaks and slashes after them), and spaces before a space or the end
// are pieces; what lies between them is a piece too, so a piece runs across
// the single spaces between words.
inline constexpr const char* default_superword_pattern =
    R"(\p{N}{1,3}| ?[^\s\p{L}\p{N}]{2,}[\r\n/]*| +(?!\S))";

}  // namespace Tokfen
