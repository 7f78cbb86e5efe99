/*
 * Splits the stretches that for_each_stretch() yields for each counted word into pieces and adds
 * every piece with that word's full count, so a piece met once in words counted 3 and 2 times ends
 * with 5.
 */
#include "tokenizer/words/superword_pieces.hpp"

#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/added_token_cutting.hpp"

namespace Tokfen {

WordCounts superword_pieces_of(const WordCounts& counts, const TextSplitter& splitter,
                               const SpecialTokenSet& tokens, Cancellation& cancel) {
    WordCounts pieces;
    for (const WordCount& entry : counts.entries()) {
        cancel.checkpoint();
        auto add = [&](std::string_view piece) { pieces.add(piece, entry.count); };
        for_each_stretch(
            entry.word, tokens,
            [&](std::string_view stretch) {
                if (!stretch.empty()) splitter.for_each_piece(stretch, add, cancel);
            },
            cancel);
    }
    return pieces;
}

}  // namespace Tokfen
