#include "tokenizer/splitting/pattern_character_classes.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "tokenizer/splitting/code_point_utf8.hpp"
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
