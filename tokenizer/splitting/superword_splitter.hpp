#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace Tokfen {

// The pieces of default_superword_pattern as a superword model cuts by it
// (SuperwordStage::split_rule(): each match a piece, and each run of
// characters at none of which it matches one piece), exactly as PCRE2 runs
// that expression, by hand. Has the shape of piece_ends.hpp; reads
// characters as PCRE2 does (pattern_character_classes.hpp), so it needs a
// build with PCRE2.
std::size_t split_default_superwords(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                     std::size_t max_pieces, bool more_may_follow);

}  // namespace Tokfen
