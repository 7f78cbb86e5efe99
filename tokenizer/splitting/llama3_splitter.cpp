// Llama 3's pattern, by hand:
//   (?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*
//   |\s*[\r\n]+|\s+(?!\S)|\s+
// It cuts as cl100k's does but for a run of whitespace at the end of the
// text (cl100k_lexer.hpp): ASCII text from the masks of 64-byte blocks with
// cl100k's lexer, the rest a character at a time.
#include "tokenizer/splitting/block_splitters.hpp"
#include "tokenizer/splitting/cl100k_lexer.hpp"
#include "tokenizer/splitting/named_splitters.hpp"

namespace Tokfen {

namespace {

using namespace named_pattern_parts;

constexpr auto llama3_piece_end = cl100k_family_piece_end<SpacesAtTheEnd::cut_after_line_break>;

std::size_t llama3_pieces_by_character(const PieceText& text, std::size_t start, std::vector<std::size_t>& ends,
                                       std::size_t max_pieces) {
    return split_until_ascii(text, start, ends, max_pieces, llama3_piece_end);
}

}  // namespace

std::size_t split_llama3_by_character(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                      std::size_t max_pieces, bool more_may_follow) {
    return split_pieces(text, from, ends, max_pieces, more_may_follow, llama3_piece_end);
}

std::size_t split_llama3_by_blocks(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                   std::size_t max_pieces, bool more_may_follow, BlockKernel kernel) {
    return block_splitting::split_by_blocks(text, from, ends, max_pieces, more_may_follow, kernel,
                                            block_splitting::cl100k_ascii_piece_end, llama3_pieces_by_character);
}

std::size_t split_llama3(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                         std::size_t max_pieces, bool more_may_follow) {
    return split_llama3_by_blocks(text, from, ends, max_pieces, more_may_follow, best_block_kernel());
}

}  // namespace Tokfen
