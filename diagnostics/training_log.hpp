#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "tokenizer/types.hpp"

namespace Tokfen {

using TokenBytes = std::span<const std::uint8_t>;

// Tokens longer than this are shown by their first `shown_token_bytes` bytes
// followed by "...(<length> bytes)": a line per rule must not grow with the
// tokens, which training a long word to exhaustion makes megabytes long.
inline constexpr std::size_t shown_token_bytes = 256;

// A token as the log shows it: its first bytes (all of them, or at least
// shown_token_bytes) and its length.
struct LoggedToken {
    TokenBytes start;
    std::uint64_t length;
};

// The line reported for a learned token, without its newline. Token bytes
// are shown raw: no escaping, a newline or NUL inside a token goes out as is.
std::string format_new_token_line(TokenId new_id, TokenId left, TokenId right, LoggedToken left_token,
                                  LoggedToken right_token);
inline std::string format_new_token_line(TokenId new_id, TokenId left, TokenId right, TokenBytes left_bytes,
                                         TokenBytes right_bytes) {
    return format_new_token_line(new_id, left, right, LoggedToken{left_bytes, left_bytes.size()},
                                 LoggedToken{right_bytes, right_bytes.size()});
}

// Writes the line for a learned token, a newline, and flushes.
void log_new_token(std::ostream& out, TokenId new_id, TokenId left, TokenId right, LoggedToken left_token,
                   LoggedToken right_token);
inline void log_new_token(std::ostream& out, TokenId new_id, TokenId left, TokenId right, TokenBytes left_bytes,
                          TokenBytes right_bytes) {
    log_new_token(out, new_id, left, right, LoggedToken{left_bytes, left_bytes.size()},
                  LoggedToken{right_bytes, right_bytes.size()});
}

// Writes the notice that training ran out of pairs at `cycle` of `cycles`.
void log_vocab_exhausted(std::ostream& out, std::int32_t cycles, std::int32_t cycle);

// Writes the notice that training stopped at `cycle` because the most
// frequent pair occurs `total` times, fewer than `min_frequency`.
void log_below_min_frequency(std::ostream& out, std::int64_t total, std::int64_t min_frequency,
                             std::int32_t cycle);

// Writes the notice that training stopped at `cycle` of `cycles` because
// every pair left would make a token longer than `max_token_length` bytes.
void log_no_short_pair(std::ostream& out, std::int32_t cycles, std::int32_t cycle, std::uint64_t max_token_length);

}  // namespace Tokfen
