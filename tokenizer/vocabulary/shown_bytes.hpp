#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Tokfen {

// Bytes as messages and listings show them, between two `quote`s: printable
// ASCII as it is; the backslash, the quote, \n, \r and \t escaped; any other
// byte (UTF-8 included, which may be cut anywhere) as \xNN. Shows at most
// `limit` of them; when the token is longer (`length`, when only its start is
// at hand), " ... (<length> bytes in all)" follows.
std::string shown_bytes(std::span<const std::uint8_t> bytes, char quote = '\'', std::size_t limit = 48);
std::string shown_bytes(std::span<const std::uint8_t> start, std::uint64_t length, char quote,
                        std::size_t limit = 48);

}  // namespace Tokfen
