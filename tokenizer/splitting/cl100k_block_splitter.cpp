// cl100k_base's pattern on ASCII text, from the masks of ascii_window.hpp
// (the lexer is cl100k_lexer.hpp's); cl100k_splitter.cpp cuts what it leaves.
#include "tokenizer/splitting/block_splitters.hpp"
#include "tokenizer/splitting/cl100k_lexer.hpp"
#include "tokenizer/splitting/named_splitters.hpp"

namespace Tokfen {

namespace {
using namespace block_splitting;
}  // namespace

std::size_t split_cl100k_by_blocks(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                   std::size_t max_pieces, bool more_may_follow, BlockKernel kernel) {
    return split_by_blocks(text, from, ends, max_pieces, more_may_follow, kernel, cl100k_ascii_piece_end,
                           named_pattern_parts::cl100k_pieces_by_character);
}

std::size_t split_cl100k(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                         std::size_t max_pieces, bool more_may_follow) {
    return split_cl100k_by_blocks(text, from, ends, max_pieces, more_may_follow, best_block_kernel());
}

}  // namespace Tokfen
