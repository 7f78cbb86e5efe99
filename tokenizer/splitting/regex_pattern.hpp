#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tokfen {

// A split pattern compiled by PCRE2, in UTF and Unicode-property mode
// (PCRE2_UTF | PCRE2_UCP), JIT-compiled where the platform allows. Each
// match of the pattern is a piece; a character no match covers is a piece
// of its own; an empty match is no piece. Safe to use from many threads at
// once.
class RegexPattern {
public:
    // Throws Error (invalid_pattern) naming what PCRE2 refuses and where, or
    // Error (unavailable) in a build without PCRE2.
    explicit RegexPattern(std::string_view pattern);
    ~RegexPattern();
    RegexPattern(RegexPattern&&) noexcept;
    RegexPattern& operator=(RegexPattern&&) noexcept;

    const std::string& pattern() const;

    // See piece_ends.hpp.
    std::size_t split(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                      std::size_t max_pieces, bool more_may_follow) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

// Whether this build has PCRE2 (split patterns need it).
bool regex_patterns_available();

}  // namespace Tokfen
