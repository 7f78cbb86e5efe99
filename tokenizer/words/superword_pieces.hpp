#pragma once

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/words/word_counts.hpp"

namespace Tokfen {

class SpecialTokenSet;
class TextSplitter;

// The second stage's words of words counted elsewhere: each word is cut at
// `tokens` and each stretch between them by `splitter`, as a text would be,
// and every piece counted with the word's count, in the order the pieces
// first occur. A counted word that is already a piece stays one; a sentence
// given as one word becomes its pieces.
WordCounts superword_pieces_of(const WordCounts& counts, const TextSplitter& splitter,
                               const SpecialTokenSet& tokens, Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
