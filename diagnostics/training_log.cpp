#include "diagnostics/training_log.hpp"

#include <string_view>

#include <fmt/format.h>

namespace Tokfen {

namespace {

std::string_view as_text(TokenBytes bytes) {
    // Token bytes are shown raw, one char per byte.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string format_new_token_line(TokenId new_id, TokenId left, TokenId right,
                                  TokenBytes left_bytes, TokenBytes right_bytes) {
    const std::string_view left_text = as_text(left_bytes);
    const std::string_view right_text = as_text(right_bytes);
    std::string merged;
    merged.reserve(left_text.size() + right_text.size());
    merged.append(left_text).append(right_text);
    return fmt::format(
        "[INFO]::NEW_TOKEN_{:<6}: Merged Pair {{{:^6}, {:^6}}} : {{{:^15}, {:^15}}} -> {:<40}",
        new_id, left, right, left_text, right_text, std::string_view(merged));
}

void log_new_token(std::ostream& out, TokenId new_id, TokenId left, TokenId right,
                   TokenBytes left_bytes, TokenBytes right_bytes) {
    out << format_new_token_line(new_id, left, right, left_bytes, right_bytes) << '\n';
    out.flush();
}

void log_vocab_exhausted(std::ostream& out, std::int32_t cycles, std::int32_t cycle) {
    out << "\n\n[INFO]::BYTE_PAIR_ENCODER::CYCLES: Max possible vocab size reached, ";
    out << "{Cycles: " << cycles << "} is too high for the provided dataset.";
    out << "\nFinishing gracefully at cycle: " << cycle << "." << std::endl;
}

}  // namespace Tokfen
