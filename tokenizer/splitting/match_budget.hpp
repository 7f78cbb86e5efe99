#pragma once

#include <cstddef>
#include <cstdint>

#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen {

// How much work a split pattern may do on one text. A pattern can take time
// exponential in a piece's length, or look at the rest of the text from
// every position; past this budget the text is refused instead of running
// for hours, and the caller's stop is honoured while it is spent.
//
// The steps are those of PCRE2's counted matching (see regex_pattern.cpp):
// one per item of the pattern tried, plus the bytes each counted search may
// look at. Ordinary patterns take a few steps a piece and almost never need
// counting at all, so the budget is far above what any of them spends on any
// text.
struct MatchBudget {
    static constexpr std::uint64_t steps_per_byte = 256;
    static constexpr std::uint64_t least_steps = std::uint64_t{1} << 24;
    // The memory PCRE2's interpreter may take for its backtracking (the JIT
    // has a stack of its own, bounded in regex_pattern.cpp).
    static constexpr std::uint64_t heap_bytes_per_byte = 64;
    static constexpr std::uint64_t least_heap_bytes = std::uint64_t{64} << 20;

    MatchBudget(std::size_t text_bytes, Cancellation& stop)
        : steps(least_steps + steps_per_byte * static_cast<std::uint64_t>(text_bytes)), steps_left(steps),
          heap_bytes(least_heap_bytes + heap_bytes_per_byte * static_cast<std::uint64_t>(text_bytes)),
          cancel(stop) {}

    const std::uint64_t steps;
    std::uint64_t steps_left;
    const std::uint64_t heap_bytes;
    Cancellation& cancel;
};

}  // namespace Tokfen
