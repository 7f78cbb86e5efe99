#pragma once

#include <optional>
#include <string_view>

namespace Tokfen {

// How a text is cut into the words training counts:
//  - delimiters: the rule `train` always uses (see WordSplitter);
//  - unicode: runs of letters, numbers, other characters and whitespace of
//    any script (see UnicodeWordSplitter).
enum class WordRule { delimiters, unicode };

// The rule a name stands for ("delimiters", "unicode"), or nothing.
std::optional<WordRule> word_rule_named(std::string_view name);

// The names, for messages: "delimiters, unicode".
inline constexpr const char* word_rule_names = "'delimiters' or 'unicode'";

}  // namespace Tokfen
