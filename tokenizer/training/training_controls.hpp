#pragma once

#include <cstdint>
#include <optional>

namespace Tokfen {

// Limits a training call puts on the rules it learns. Each keeps training
// exact: the rules are those of the literal algorithm (recount every pair,
// take the most frequent, ties to the first to reach its total) run under the
// same limit.
struct TrainingControls {
    // Training stops, with a notice, once the most frequent pair it may take
    // occurs fewer times than this (count-weighted). 1 never stops it.
    std::int64_t min_frequency = 1;
    // No learned token is longer than this many bytes: a pair that would make
    // one is passed over and the next best is taken. None: no limit.
    std::optional<std::uint64_t> max_token_length;
};

// Throws Error (invalid_argument) naming the control unless min_frequency
// and max_token_length (when given) are at least 1.
void check_training_controls(const TrainingControls& controls);

}  // namespace Tokfen
