#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace Tokfen {

// Hand-written splitters for the named patterns of named_patterns.hpp: each
// cuts a text exactly as tiktoken's engine runs that pattern, on every code
// point (their character classes follow tiktoken's Unicode tables, see
// character_classes.hpp). Each has the shape of piece_ends.hpp.
//
// These cut ASCII text from masks of 64-byte blocks and the rest a
// character at a time (block_splitters.hpp).
std::size_t split_gpt2(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                       std::size_t max_pieces, bool more_may_follow);
std::size_t split_cl100k(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                         std::size_t max_pieces, bool more_may_follow);
std::size_t split_o200k(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                        std::size_t max_pieces, bool more_may_follow);
std::size_t split_llama3(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                         std::size_t max_pieces, bool more_may_follow);

// The same cuts, a character at a time everywhere: the reference the ones
// above are held to (tests, fuzz target, benchmark).
std::size_t split_gpt2_by_character(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                    std::size_t max_pieces, bool more_may_follow);
std::size_t split_cl100k_by_character(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                      std::size_t max_pieces, bool more_may_follow);
std::size_t split_o200k_by_character(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                     std::size_t max_pieces, bool more_may_follow);
std::size_t split_llama3_by_character(std::string_view text, std::size_t from, std::vector<std::size_t>& ends,
                                      std::size_t max_pieces, bool more_may_follow);

// Whether `text` can be cut at `at` so that its two sides split on their
// own exactly as the whole would, under all four named patterns: lets a
// file be split on two threads. Needs only the bytes just around `at`:
// safe are the places before a \r or \n that follows an ASCII letter or
// digit, and before an ASCII character other than whitespace and "/" that
// follows a "\n" that follows a character other than whitespace (why, in
// named_pattern_safe_cut.cpp). `text` may be a window that starts inside a
// character: a character seen only in part before the "\n" is taken as
// whitespace. Never at 0 or at the end, where the bytes around are not all
// at hand.
bool is_named_pattern_safe_cut(std::string_view text, std::size_t at);

}  // namespace Tokfen
