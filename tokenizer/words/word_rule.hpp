#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace Tokfen {

// How a text is cut into the words training counts:
//  - delimiters: the rule `train` always uses (see WordSplitter);
//  - unicode: runs of letters, numbers, other characters and whitespace of
//    any script (see UnicodeWordSplitter).
enum class WordRule { delimiters, unicode };

// The rules' names, in the order of WordRule: what the module's `word_rule`
// and the command's `--word-rule` take.
inline constexpr std::array<std::string_view, 2> word_rule_choices{"delimiters", "unicode"};

// The same names as messages list them.
inline constexpr const char* word_rule_names = "'delimiters' or 'unicode'";

// The rule a name of word_rule_choices stands for, or nothing.
std::optional<WordRule> word_rule_named(std::string_view name);

}  // namespace Tokfen
