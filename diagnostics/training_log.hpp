#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "tokenizer/types.hpp"

namespace Tokfen {

using TokenBytes = std::span<const std::uint8_t>;

// The line reported for a learned token, without its newline. Token bytes
// are shown raw: no escaping, a newline or NUL inside a token goes out as is.
std::string format_new_token_line(TokenId new_id, TokenId left, TokenId right,
                                  TokenBytes left_bytes, TokenBytes right_bytes);

// Writes the line for a learned token, a newline, and flushes.
void log_new_token(std::ostream& out, TokenId new_id, TokenId left, TokenId right,
                   TokenBytes left_bytes, TokenBytes right_bytes);

// Writes the notice that training ran out of pairs at `cycle` of `cycles`.
void log_vocab_exhausted(std::ostream& out, std::int32_t cycles, std::int32_t cycle);

}  // namespace Tokfen
