#include "tokenizer/splitting/pattern_character_classes.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "tokenizer/splitting/regex_pattern.hpp"

namespace Tokfen {

namespace {

// A class is probed by a pattern of one or more of its characters: the
// character twice over is one piece when it belongs to the class, two when
// not.
struct ClassProbes {
    RegexPattern number{R"(\p{N}+)"};
    RegexPattern letter{R"(\p{L}+)"};
    RegexPattern space{R"(\s+)"};
};

std::string utf8_of_code_point(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool probe_says_in_class(const RegexPattern& probe, const std::string& twice) {
    std::vector<std::size_t> ends;
    probe.split(twice, 0, ends, 2, false);
    return ends.size() == 1;
}

std::uint8_t probe_classes(char32_t code_point) {
    static const ClassProbes probes;
    const std::string one = utf8_of_code_point(code_point);
    const std::string twice = one + one;
    std::uint8_t classes = 0;
    if (probe_says_in_class(probes.number, twice)) classes |= pattern_class::number;
    if (probe_says_in_class(probes.letter, twice)) classes |= pattern_class::letter;
    if (probe_says_in_class(probes.space, twice)) classes |= pattern_class::space;
    return classes;
}

// The classes of each code point met so far, with `classes_known` set:
// zero until probed. Two threads meeting a new character at once store the same value.
constexpr std::uint8_t classes_known = 0x80;
std::array<std::atomic<std::uint8_t>, 0x110000> probed_classes{};

}  // namespace

std::uint8_t pattern_classes_of(char32_t code_point) {
    std::atomic<std::uint8_t>& slot = probed_classes[code_point];
    std::uint8_t value = slot.load(std::memory_order_relaxed);
    if (value == 0) {
        value = static_cast<std::uint8_t>(probe_classes(code_point) | classes_known);
        slot.store(value, std::memory_order_relaxed);
    }
    return static_cast<std::uint8_t>(value & ~classes_known);
}

}  // namespace Tokfen
