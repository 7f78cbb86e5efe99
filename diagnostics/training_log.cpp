#include "diagnostics/training_log.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

namespace Tokfen {

namespace {

std::string_view as_text(TokenBytes bytes) {
    // Token bytes are shown raw, one char per byte.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes of a token of `length` bytes whose first bytes are `start`: all
// of them, or for a long token its first shown_token_bytes and its length.
std::string shown(std::string_view start, std::uint64_t length) {
    if (length <= shown_token_bytes) return std::string(start.substr(0, static_cast<std::size_t>(length)));
    return fmt::format("{}...({} bytes)", start.substr(0, shown_token_bytes), length);
}

}  // namespace

std::string format_new_token_line(TokenId new_id, TokenId left, TokenId right, LoggedToken left_token,
                                  LoggedToken right_token) {
    // The merged token's first bytes: the left token's, then (when that is
    // whole) the right token's.
    std::string merged(as_text(left_token.start));
    if (left_token.start.size() == left_token.length) merged.append(as_text(right_token.start));
    return fmt::format("[INFO]::NEW_TOKEN_{:<6}: Merged Pair {{{:^6}, {:^6}}} : {{{:^15}, {:^15}}} -> {:<40}", new_id,
                       left, right, shown(as_text(left_token.start), left_token.length),
                       shown(as_text(right_token.start), right_token.length), shown(merged, left_token.length + right_token.length));
}

void log_new_token(std::ostream& out, TokenId new_id, TokenId left, TokenId right, LoggedToken left_token,
                   LoggedToken right_token) {
    out << format_new_token_line(new_id, left, right, left_token, right_token) << '\n';
    out.flush();
}

void log_vocab_exhausted(std::ostream& out, std::int32_t cycles, std::int32_t cycle) {
    out << "\n\n[INFO]::BYTE_PAIR_ENCODER::CYCLES: Max possible vocab size reached, ";
    out << "{Cycles: " << cycles << "} is too high for the provided dataset.";
    out << "\nFinishing gracefully at cycle: " << cycle << "." << std::endl;
}

void log_below_min_frequency(std::ostream& out, std::int64_t total, std::int64_t min_frequency,
                             std::int32_t cycle) {
    out << "\n\n[INFO]::BYTE_PAIR_ENCODER::MIN_FREQUENCY: The most frequent pair occurs {Count: " << total
        << "} times, fewer than {Min frequency: " << min_frequency << "}.";
    out << "\nFinishing gracefully at cycle: " << cycle << "." << std::endl;
}

void log_no_short_pair(std::ostream& out, std::int32_t cycles, std::int32_t cycle, std::uint64_t max_token_length) {
    out << "\n\n[INFO]::BYTE_PAIR_ENCODER::MAX_TOKEN_LENGTH: Every pair left makes a token longer than ";
    out << "{Max token length: " << max_token_length << "} bytes, {Cycles: " << cycles
        << "} is too high for the provided dataset.";
    out << "\nFinishing gracefully at cycle: " << cycle << "." << std::endl;
}

}  // namespace Tokfen
