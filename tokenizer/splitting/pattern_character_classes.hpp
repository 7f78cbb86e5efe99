#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tokfen {

// What a split pattern run by PCRE2 (UTF and Unicode-property mode, as
// RegexPattern compiles it) takes a character to be, as bits of one byte.
// A hand-written splitter that stands in for such a pattern must read
// characters exactly as PCRE2 does, whose Unicode tables (and idea of \s)
// are not tiktoken's (character_classes.hpp), so these are asked of PCRE2
// itself, each code point the first time it is met. In a build without
// PCRE2 no such splitter is ever made, and this is never asked.
namespace pattern_class {
inline constexpr std::uint8_t number = 1;  // \p{N}
inline constexpr std::uint8_t letter = 2;  // \p{L}
inline constexpr std::uint8_t space = 4;   // \s
}  // namespace pattern_class

// The pattern_class bits of `code_point` (a Unicode scalar value), as
// PCRE2 answers. Safe from many threads at once.
std::uint8_t pattern_classes_of(char32_t code_point);

// The same for ASCII, where Unicode's tables have long been settled, to be
// read without a call: the digits, the letters, and \t \n \v \f \r and
// the space (a test holds it to pattern_classes_of).
inline constexpr std::array<std::uint8_t, 128> ascii_pattern_classes = [] {
    std::array<std::uint8_t, 128> classes{};
    for (char c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = pattern_class::number;
    for (char c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = pattern_class::letter;
    for (char c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = pattern_class::letter;
    for (const char c : {'\t', '\n', '\v', '\f', '\r', ' '}) classes[static_cast<std::size_t>(c)] = pattern_class::space;
    return classes;
}();

}  // namespace Tokfen
