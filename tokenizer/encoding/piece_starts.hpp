#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokenizer/encoding/merge_ranks.hpp"

namespace Tokfen {

// Where the encoder may cut `text` into pieces encoded on their own: bit k
// is set when a piece starts at text[begin + k], for the places from `begin`
// to `end` (at most 64 of them). A piece starts at the start of the text and
// wherever no learned token holds the byte pair across the place. Uses AVX2
// gathers where the processor has them, the bit table one pair at a time
// elsewhere; both give the same bits.
std::uint64_t piece_starts(std::string_view text, std::size_t begin, std::size_t end, const MergeRanks& ranks);
// The pair-by-pair version alone, which every processor runs.
std::uint64_t piece_starts_portable(std::string_view text, std::size_t begin, std::size_t end,
                                    const MergeRanks& ranks);

}  // namespace Tokfen
