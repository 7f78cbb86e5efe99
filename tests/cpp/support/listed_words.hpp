#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tokenizer/words/word_counts.hpp"

namespace Tokfen {

// A word table's entries as owned values, in table order, for comparing.
using ListedWords = std::vector<std::pair<std::string, std::int64_t>>;

inline ListedWords listed(const WordCounts& counts) {
    ListedWords words;
    for (const WordCount& entry : counts.entries()) words.emplace_back(entry.word, entry.count);
    return words;
}

}  // namespace Tokfen
