// Stands in for split patterns in a build without PCRE2.
#include "tokenizer/error.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"

namespace Tokfen {

struct RegexPattern::Compiled {
    std::string pattern;
};

RegexPattern::RegexPattern(std::string_view) {
    throw Error(ErrorKind::unavailable,
                "split patterns are not available in this build of Tokfen (it was built without PCRE2)");
}

RegexPattern::~RegexPattern() = default;
RegexPattern::RegexPattern(RegexPattern&&) noexcept = default;
RegexPattern& RegexPattern::operator=(RegexPattern&&) noexcept = default;

// No RegexPattern is ever made here; these only complete the class.
const std::string& RegexPattern::pattern() const { return compiled_->pattern; }
std::size_t RegexPattern::lookbehind() const { return 0; }

std::size_t RegexPattern::split(std::string_view, std::size_t from, std::vector<std::size_t>&, std::size_t, bool,
                                MatchBudget&) const {
    return from;
}

std::size_t RegexPattern::split(std::string_view, std::size_t from, std::vector<std::size_t>&, std::size_t,
                                bool) const {
    return from;
}

bool regex_patterns_available() { return false; }

}  // namespace Tokfen
