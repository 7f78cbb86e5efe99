#include "tokenizer/words/token_automaton.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>

#include "tokenizer/error.hpp"

namespace Tokfen {

namespace {

// Building stops to answer a cancellation after about this much work.
constexpr std::size_t steps_per_checkpoint = std::size_t{1} << 16;

// Children are found by a binary search over their bytes once there are
// more of them than a short scan covers.
constexpr std::uint16_t scanned_children = 8;

}  // namespace

TokenAutomaton::TokenAutomaton(std::span<const std::string_view> strings, Cancellation& cancel) {
    std::uint64_t total = 0;
    for (const std::string_view string : strings) {
        if (string.empty()) throw Error(ErrorKind::invalid_argument, "a special token cannot be empty");
        total += string.size();
        longest_ = std::max(longest_, string.size());
    }
    // Lengths and state numbers are 32-bit; a state per byte at most.
    if (total >= std::numeric_limits<std::uint32_t>::max()) {
        throw Error(ErrorKind::invalid_argument, "the special tokens hold " + std::to_string(total) +
                                                     " bytes in all, more than the 4294967294 that can be searched for");
    }
    if (strings.empty()) return;

    // The trie of the reversed strings, a level at a time: the strings that
    // share a state's bytes are a run of `order`, and each run is split by
    // the byte that comes next into the runs of the state's children.
    const auto byte_at = [&](std::uint32_t string, std::size_t depth) {
        const std::string_view bytes = strings[string];
        return static_cast<std::uint8_t>(bytes[bytes.size() - 1 - depth]);
    };
    std::vector<std::uint32_t> order(strings.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    struct Run {
        std::uint32_t state;
        std::size_t begin, end;  // of order
    };
    std::vector<Run> level{{0, 0, order.size()}}, next_level;
    states_.emplace_back();
    std::size_t work = 0;
    for (std::size_t depth = 0; !level.empty(); ++depth) {
        next_level.clear();
        for (const Run& run : level) {
            const auto first = order.begin() + static_cast<std::ptrdiff_t>(run.begin);
            const auto last = order.begin() + static_cast<std::ptrdiff_t>(run.end);
            // The strings that end here make this state one of a string.
            const auto going_on = std::partition(first, last, [&](std::uint32_t s) { return strings[s].size() == depth; });
            if (going_on != first) states_[run.state].longest = static_cast<std::uint32_t>(depth);
            if (going_on == last) continue;
            const std::uint8_t first_byte = byte_at(*going_on, depth);
            if (std::any_of(going_on, last, [&](std::uint32_t s) { return byte_at(s, depth) != first_byte; })) {
                std::sort(going_on, last,
                          [&](std::uint32_t a, std::uint32_t b) { return byte_at(a, depth) < byte_at(b, depth); });
            }
            states_[run.state].first_child = static_cast<std::uint32_t>(states_.size());
            for (auto begin = going_on; begin != last;) {
                const std::uint8_t byte = byte_at(*begin, depth);
                const auto end = std::find_if(begin, last, [&](std::uint32_t s) { return byte_at(s, depth) != byte; });
                next_level.push_back({static_cast<std::uint32_t>(states_.size()),
                                      static_cast<std::size_t>(begin - order.begin()),
                                      static_cast<std::size_t>(end - order.begin())});
                State made;
                made.byte = byte;
                states_.push_back(made);
                ++states_[run.state].children;
                begin = end;
            }
            work += run.end - run.begin;
            if (work >= steps_per_checkpoint) {
                cancel.checkpoint();
                work = 0;
            }
        }
        level.swap(next_level);
    }
    for (std::uint32_t k = 0; k < states_[0].children; ++k) {
        const std::uint32_t child = states_[0].first_child + k;
        root_children_[states_[child].byte] = child;
    }

    // Fallbacks, breadth first: a state's fallback is shallower than the
    // state, so it is settled before the state's children need it, and so is
    // the longest string it ends with.
    for (std::uint32_t state = 0; state < states_.size(); ++state) {
        for (std::uint32_t k = 0; k < states_[state].children; ++k) {
            const std::uint32_t child = states_[state].first_child + k;
            const std::uint32_t fallback = state == 0 ? 0 : step(states_[state].fallback, states_[child].byte);
            states_[child].fallback = fallback;
            if (states_[child].longest == 0) states_[child].longest = states_[fallback].longest;
        }
        if (state % steps_per_checkpoint == 0) cancel.checkpoint();
    }
}

std::uint32_t TokenAutomaton::child(std::uint32_t state, std::uint8_t byte) const {
    const State& parent = states_[state];
    const State* begin = states_.data() + parent.first_child;
    const State* end = begin + parent.children;
    if (parent.children <= scanned_children) {
        for (const State* at = begin; at != end; ++at) {
            if (at->byte == byte) return static_cast<std::uint32_t>(at - states_.data());
        }
        return 0;
    }
    const State* found = std::lower_bound(begin, end, byte, [](const State& s, std::uint8_t b) { return s.byte < b; });
    return found != end && found->byte == byte ? static_cast<std::uint32_t>(found - states_.data()) : 0;
}

std::uint32_t TokenAutomaton::step(std::uint32_t state, std::uint8_t byte) const {
    for (;;) {
        if (state == 0) return root_children_[byte];
        if (const std::uint32_t next = child(state, byte)) return next;
        state = states_[state].fallback;
    }
}

void TokenAutomaton::longest_starts(std::string_view text, std::size_t from, std::size_t to,
                                    std::vector<TokenOccurrence>& starts) const {
    to = std::min(to, text.size());
    if (empty() || from >= to) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Backwards from as far past `to` as a string starting before it can reach.
    const std::size_t end = text.size() - to >= longest_ - 1 ? to + longest_ - 1 : text.size();
    const std::size_t first_found = starts.size();
    std::uint32_t state = 0;
    for (std::size_t at = end; at > from;) {
        if (state == 0) {
            // No string ends with most bytes: they are passed over at once.
            while (at > from && root_children_[bytes[at - 1]] == 0) --at;
            if (at == from) break;
        }
        --at;
        state = step(state, bytes[at]);
        if (at < to && states_[state].longest != 0) starts.push_back({at, states_[state].longest});
    }
    std::reverse(starts.begin() + static_cast<std::ptrdiff_t>(first_found), starts.end());
}

}  // namespace Tokfen
