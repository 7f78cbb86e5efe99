#pragma once

// Where the strings of a set start in a text: for each place, the longest
// string of the set that starts there, found in one pass over the text
// whatever the strings are, however many share a prefix or lie inside one
// another.
//
// It is an Aho-Corasick automaton over the strings written backwards, run
// from the end of the text towards its start: the strings that end where
// the backward pass stands are the strings that start there in the text,
// and every state knows the longest of those it stands for. Each byte of
// the text costs one step and a share of the fallbacks, which never
// outnumber the steps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen {

struct TokenOccurrence {
    std::size_t start;
    std::size_t length;

    friend bool operator==(const TokenOccurrence&, const TokenOccurrence&) = default;
};

class TokenAutomaton {
public:
    // No strings: nothing starts anywhere.
    TokenAutomaton() = default;
    // Throws Error (invalid_argument) for an empty string, or for strings
    // of 2^32 - 1 bytes or more in all. A string given twice counts once.
    // Building takes time in proportion to the strings' bytes (times the
    // log of their number where they branch), and checks `cancel` as it
    // goes.
    explicit TokenAutomaton(std::span<const std::string_view> strings, Cancellation& cancel = Cancellation::none());

    bool empty() const { return longest_ == 0; }
    // The length of the longest string (0 for none).
    std::size_t longest() const { return longest_; }

    // Appends to `starts`, in the order of the places, each place of
    // [from, to) where a string starts and the length of the longest string
    // starting there. A string may run on past `to`, up to the end of `text`
    // (which is read no further than longest() - 1 bytes past `to`).
    void longest_starts(std::string_view text, std::size_t from, std::size_t to,
                        std::vector<TokenOccurrence>& starts) const;

private:
    // States are numbered breadth first, so the children of a state have
    // consecutive numbers, in the order of their bytes. State 0 is the root.
    struct State {
        std::uint32_t first_child = 0;
        std::uint32_t fallback = 0;  // the state of the longest proper suffix of this one's bytes
        std::uint32_t longest = 0;   // of the strings this state's bytes end with; 0 for none
        std::uint16_t children = 0;
        std::uint8_t byte = 0;       // the byte that leads here from the parent
    };

    // The child of `state` (not the root) through `byte`, or 0.
    std::uint32_t child(std::uint32_t state, std::uint8_t byte) const;
    // The state after `byte` from `state`, falling back until some state
    // goes on with it (or the root, which stays where none does).
    std::uint32_t step(std::uint32_t state, std::uint8_t byte) const;

    std::vector<State> states_;
    std::array<std::uint32_t, 256> root_children_{};  // 0 where no string ends with the byte
    std::size_t longest_ = 0;
};

}  // namespace Tokfen
