#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen {

// A text of `firsts` and one of `seconds` that can share bytes where both
// are found in a text: one holds the other, or one ends as the other begins.
// Returns their indexes, or nothing when no two can. Each side is read into
// an automaton (Aho-Corasick) and the other side's texts run through it,
// so the time is linear in the texts' total length, not in the number of
// pairs; checks `cancel` along the way.
std::optional<std::pair<std::size_t, std::size_t>> overlapping_texts(std::span<const std::string_view> firsts,
                                                                     std::span<const std::string_view> seconds,
                                                                     Cancellation& cancel);

}  // namespace Tokfen
