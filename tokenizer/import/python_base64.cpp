#include "tokenizer/import/python_base64.hpp"

#include <array>
#include <cstdint>

namespace Tokfen {

namespace {

constexpr std::uint8_t not_base64 = 0xFF;

constexpr std::array<std::uint8_t, 256> sextets = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(not_base64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t k = 0; k < alphabet.size(); ++k) table[static_cast<unsigned char>(alphabet[k])] = static_cast<std::uint8_t>(k);
    return table;
}();

}  // namespace

std::string decode_python_base64(std::string_view text, ByteString& bytes) {
    bytes.clear();
    int group_position = 0;  // characters of the current group of four seen
    int pads = 0;            // '=' seen since the group's last character
    std::uint32_t held = 0;  // the bits of the group not yet written
    for (const char character : text) {
        if (character == '=') {
            // Only once the group has two characters does padding count;
            // the one that completes it ends the text.
            if (group_position >= 2 && group_position + ++pads >= 4) return {};
            continue;
        }
        const std::uint8_t sextet = sextets[static_cast<unsigned char>(character)];
        if (sextet == not_base64) continue;
        pads = 0;
        switch (group_position) {
            case 0:
                held = sextet;
                group_position = 1;
                break;
            case 1:
                bytes.push_back(static_cast<std::uint8_t>((held << 2) | (sextet >> 4)));
                held = sextet & 0x0Fu;
                group_position = 2;
                break;
            case 2:
                bytes.push_back(static_cast<std::uint8_t>((held << 4) | (sextet >> 2)));
                held = sextet & 0x03u;
                group_position = 3;
                break;
            default:
                bytes.push_back(static_cast<std::uint8_t>((held << 6) | sextet));
                group_position = 0;
                break;
        }
    }
    if (group_position == 1) return "a group of one base64 character, which no bytes give";
    if (group_position != 0) return "base64 without its padding";
    return {};
}

}  // namespace Tokfen
