#pragma once

// What the fuzz targets that hold a hand-written splitter to PCRE2 share:
// PCRE2 called directly on a pattern, the pieces it cuts, and texts built
// from the fuzzer's bytes out of characters that PCRE2 and the splitters'
// tables (tiktoken's) class alike.
//
// PCRE2 10.42 (Debian 12) has Unicode 14 tables where tiktoken has Unicode
// 16, and its \s takes in U+180E; the characters where the two disagree are
// left out of the texts (found by asking PCRE2 for each character's classes
// the first time it comes up).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tokenizer/splitting/character_classes.hpp"
#include "tokenizer/splitting/code_point_utf8.hpp"

namespace pcre2_reference {

using Splitter = std::size_t (*)(std::string_view, std::size_t, std::vector<std::size_t>&, std::size_t, bool);

inline pcre2_code* compile(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr);
    if (code == nullptr) std::abort();
    return code;
}

inline std::size_t utf8_length(std::uint8_t lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// The pieces PCRE2 cuts: each leftmost match, and a character of its own
// wherever no match starts.
inline std::vector<std::size_t> pcre2_ends(pcre2_code* code, std::string_view text) {
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    while (at < text.size()) {
        const int found = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at,
                                      PCRE2_NO_UTF_CHECK, match, nullptr);
        const PCRE2_SIZE* span = pcre2_get_ovector_pointer(match);
        const std::size_t match_start = found > 0 ? span[0] : text.size();
        while (at < match_start) {
            at += utf8_length(static_cast<std::uint8_t>(text[at]));
            ends.push_back(at);
        }
        if (found > 0) {
            if (span[1] == span[0]) std::abort();  // no named pattern matches nothing
            at = span[1];
            ends.push_back(at);
        }
    }
    pcre2_match_data_free(match);
    return ends;
}

inline bool pcre2_matches(pcre2_code* code, std::string_view text) {
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    const bool matched =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, nullptr) > 0;
    pcre2_match_data_free(match);
    return matched;
}

// Whether PCRE2 gives `c` the classes the splitters' tables give it, \s
// both as PCRE2 reads it and as Oniguruma's, which the patterns of
// tokenizer.json files spell out for PCRE2 ([\t-\r\x{85}\p{Z}]).
inline bool classed_alike(char32_t c) {
    static std::vector<std::int8_t> known(0x110000, -1);
    if (known[c] >= 0) return known[c] == 1;
    namespace classes = Tokfen::character_class;
    static const std::array<std::pair<pcre2_code*, std::uint8_t>, 8> probes{{
        {compile(R"(^\p{Lu}$)"), classes::letter | classes::upper},
        {compile(R"(^\p{Lt}$)"), classes::letter | classes::upper},
        {compile(R"(^\p{Ll}$)"), classes::letter | classes::lower},
        {compile(R"(^\p{Lm}$)"), classes::letter | classes::upper | classes::lower},
        {compile(R"(^\p{Lo}$)"), classes::letter | classes::upper | classes::lower},
        {compile(R"(^\p{M}$)"), classes::other | classes::upper | classes::lower},
        {compile(R"(^\p{N}$)"), classes::number},
        {compile(R"(^\s$)"), classes::space},
    }};
    static pcre2_code* const spelled_space = compile(R"(^[\t-\r\x{85}\p{Z}]$)");
    const std::string text = Tokfen::utf8_of_code_point(c);
    std::uint8_t pcre2_classes = 0;
    for (const auto& [code, bits] : probes) {
        if (pcre2_matches(code, text)) pcre2_classes |= bits;
    }
    if (pcre2_classes == 0) pcre2_classes = classes::other;
    const std::uint8_t ours = Tokfen::classes_of_code_point(c) & ~classes::newline;
    const bool spaces_alike = pcre2_matches(spelled_space, text) == ((ours & classes::space) != 0);
    known[c] = ours == pcre2_classes && spaces_alike ? 1 : 0;
    return known[c] == 1;
}

// Characters the patterns treat apart, and some of every class.
inline constexpr std::array<char32_t, 40> palette{
    'a', 'b', 'Z', 's', 'S', 't', 'l', 'L', 'v', 'e', 'r', 'R', 'd', 'm', '0', '7', ' ', ' ', '\n', '\r',
    '\t', '\'', '\'', '/', '!', '.', 0x017F /* long s */, 0x0301 /* combining acute */, 0x01C5 /* Lt */,
    0x02B0 /* Lm */, 0x4E2D /* Lo */, 0x00C9 /* Lu */, 0x00E9 /* Ll */, 0x0663 /* Arabic-Indic 3 */,
    0x2167 /* Roman numeral eight */, 0x00A0, 0x3000, 0x0085, 0x1F600 /* emoji */, 0x001F,
};

// A text of palette characters, one a byte, and now and then (a byte of
// 0xF0 or more and the three after it) any code point classed alike.
inline std::string text_from(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t k = 0; k < size; ++k) {
        char32_t c = palette[data[k] % palette.size()];
        if (data[k] >= 0xF0 && k + 3 < size) {
            c = static_cast<char32_t>((data[k + 1] << 16 | data[k + 2] << 8 | data[k + 3]) % 0x110000);
            k += 3;
            if ((c >= 0xD800 && c < 0xE000) || !classed_alike(c)) continue;
        }
        text += Tokfen::utf8_of_code_point(c);
    }
    return text;
}

inline std::vector<std::size_t> split_whole(Splitter splitter, std::string_view text) {
    std::vector<std::size_t> ends;
    if (splitter(text, 0, ends, static_cast<std::size_t>(-1), false) != text.size()) std::abort();
    return ends;
}

}  // namespace pcre2_reference
