#pragma once

// The named splitters of named_splitters.hpp with the kernel that classifies
// blocks given, so that the tests can hold every kernel to the reference;
// split_gpt2 and the others call these with best_block_kernel().

#include <cstddef>
#include <string_view>
#include <vector>

#include "tokenizer/splitting/ascii_block_masks.hpp"

namespace Tokfen {

std::size_t split_gpt2_by_blocks(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                 std::size_t max_pieces, bool more_may_follow, BlockKernel kernel);
std::size_t split_cl100k_by_blocks(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                   std::size_t max_pieces, bool more_may_follow, BlockKernel kernel);
std::size_t split_o200k_by_blocks(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                  std::size_t max_pieces, bool more_may_follow, BlockKernel kernel);
std::size_t split_llama3_by_blocks(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                   std::size_t max_pieces, bool more_may_follow, BlockKernel kernel);

}  // namespace Tokfen
