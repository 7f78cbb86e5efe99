#pragma once

#include <vector>

#include "tokenizer/words/word_counts.hpp"

namespace Tokfen {

// The words of `counts` with their counts, in the order in which each first
// occurred, as they are handed to a caller that keeps or merges counts. The
// empty word is left out: the splitters count it at some cuts, but it holds
// no pair and training passes over it, so it tells such a caller nothing. The views live as long as `counts` and until
// its next `add`.
std::vector<WordCount> counted_words(const WordCounts& counts);

}  // namespace Tokfen
