#include "tokenizer/splitting/character_classes.hpp"

namespace Tokfen {

namespace {

constexpr Character lone_byte{character_class::other, 1};

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Character non_ascii_character_at(std::string_view text, std::size_t at, bool more_may_follow) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data()) + at;
    const std::size_t available = text.size() - at;
    const std::uint8_t lead = bytes[0];
    std::size_t length = 0;
    char32_t code_point = 0;
    // The range the second byte must lie in: it rules out overlong forms,
    // surrogates and code points past U+10FFFF.
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        return lone_byte;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (k == available) {
            // Cut short by the end: the rest may be on its way.
            if (more_may_follow) return {character_class::pending, 0};
            return lone_byte;
        }
        const std::uint8_t byte = bytes[k];
        if (k == 1 ? (byte < second_low || byte > second_high) : !is_continuation(byte)) return lone_byte;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {classes_of_code_point(code_point), static_cast<std::uint8_t>(length)};
}

}  // namespace Tokfen
