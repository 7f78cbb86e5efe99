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

}  // namespace Tokfen
