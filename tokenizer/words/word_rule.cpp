#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

std::optional<WordRule> word_rule_named(std::string_view name) {
    for (std::size_t k = 0; k < word_rule_choices.size(); ++k) {
        if (name == word_rule_choices[k]) return static_cast<WordRule>(k);
    }
    return std::nullopt;
}

std::string describe(const SplitRule& rule) {
    if (rule.rule == WordRule::pattern) return "pattern '" + rule.pattern + "'";
    return "'" + std::string(word_rule_choices[static_cast<std::size_t>(rule.rule)]) + "'";
}

SplitRule SuperwordStage::split_rule() const {
    // A pattern splitter makes each character no match covers a piece of its
    // own; the second alternative makes the run of them one piece instead.
    // It is tried only where the pattern does not match, and stops before
    // the next place it does, as the search for the next match would.
    return SplitRule{WordRule::pattern, "(?:" + pattern + ")|(?:(?!(?:" + pattern + "))[\\s\\S])+"};
}

}  // namespace Tokfen
