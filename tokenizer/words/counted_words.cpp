/*
 * Copies the entries and drops the empty word from the copy; the counts stay unchanged.
 */
#include "tokenizer/words/counted_words.hpp"

namespace Tokfen {

std::vector<WordCount> counted_words(const WordCounts& counts) {
    std::vector<WordCount> words = counts.entries();
    std::erase_if(words, [](const WordCount& entry) { return entry.word.empty(); });
    return words;
}

}  // namespace Tokfen
