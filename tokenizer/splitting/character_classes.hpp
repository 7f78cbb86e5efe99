#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokenizer/platform/bits.hpp"

namespace Tokfen {

// What the named split patterns ask of a character, as bits of one byte.
// The tables (character_class_tables.cpp, written by
// scripts/generate_character_classes.py) are probed from tiktoken's own
// engine, so they follow its Unicode version, not that of utf8proc or PCRE2:
// the named splitters need neither at run time.
namespace character_class {
inline constexpr std::uint8_t letter = 1;    // \p{L}
inline constexpr std::uint8_t number = 2;    // \p{N}
inline constexpr std::uint8_t space = 4;     // \s: White_Space (U+180E is not)
inline constexpr std::uint8_t other = 8;     // [^\s\p{L}\p{N}], marks included
inline constexpr std::uint8_t upper = 16;    // [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]
inline constexpr std::uint8_t lower = 32;    // [\p{Ll}\p{Lm}\p{Lo}\p{M}]
inline constexpr std::uint8_t newline = 64;  // [\r\n]
// Not a class of any character: what a reader gives where the text ends but
// more of it may follow, so that no decision waits on bytes not yet here.
inline constexpr std::uint8_t pending = 128;
}  // namespace character_class

extern const std::uint8_t ascii_character_classes[128];
// Code points in blocks of 128: the block number of each, then the classes
// of each distinct block.
inline constexpr unsigned character_class_block_bits = 7;
extern const std::uint8_t character_class_block_of[0x110000 >> character_class_block_bits];
extern const std::uint8_t character_class_blocks[][std::size_t{1} << character_class_block_bits];

// The classes of `code_point` (below 0x110000).
TOKFEN_ALWAYS_INLINE inline std::uint8_t classes_of_code_point(char32_t code_point) {
    const std::uint8_t block = character_class_block_of[code_point >> character_class_block_bits];
    return character_class_blocks[block][code_point & ((1u << character_class_block_bits) - 1)];
}

// One character of a text as the named splitters read it.
struct Character {
    std::uint8_t classes;  // bits of character_class
    std::uint8_t length;   // in bytes; 0 where there is no character
};

// The character of `text` at byte `at` (at <= text.size()). Where there is
// none (the end of the text, or a sequence the end cuts short) it has length
// 0 and, if `more_may_follow`, the class `pending`, else no class. A byte
// that does not start a valid UTF-8 sequence is a character of its own, of
// class `other`: the splitters promise nothing for such text but never read
// past it.
Character non_ascii_character_at(std::string_view text, std::size_t at, bool more_may_follow);

TOKFEN_ALWAYS_INLINE inline Character character_at(std::string_view text, std::size_t at, bool more_may_follow) {
    if (at < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte < 0x80) return {ascii_character_classes[byte], 1};
        return non_ascii_character_at(text, at, more_may_follow);
    }
    return {more_may_follow ? character_class::pending : std::uint8_t{0}, 0};
}

}  // namespace Tokfen
