#include "tokenizer/model/model_summary.hpp"

#include <fmt/format.h>

#include "tokenizer/vocabulary/shown_bytes.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

namespace {

// Enough special tokens to recognise a model by; the rest are counted.
constexpr std::size_t special_tokens_shown = 3;
// A special token's text is shown up to this many bytes: a crafted model's
// may be megabytes long.
constexpr std::size_t special_token_bytes_shown = 32;

}  // namespace

std::string model_summary(const BytePairEncoder& encoder) {
    std::string summary;
    if (encoder.is_imported()) {
        summary = "imported from " + encoder.source();
    } else {
        const std::size_t rules = encoder.merges().size();
        summary = rules == 0 ? std::string("untrained") : fmt::format("{} rules", rules);
    }
    summary += fmt::format(", {} ids, word rule {}", encoder.vocab_size(), describe(encoder.split_rule()));
    if (const auto& stage = encoder.superwords()) {
        summary += fmt::format(", superwords from rule {}", stage->after);
    }
    const auto& special = encoder.special_tokens();
    if (!special.empty()) {
        summary += ", special tokens ";
        for (std::size_t k = 0; k < special.size() && k < special_tokens_shown; ++k) {
            if (k > 0) summary += ' ';
            summary += shown_bytes(special[k].bytes, special[k].bytes.size(), '\'', special_token_bytes_shown);
        }
        if (special.size() > special_tokens_shown) {
            summary += fmt::format(" and {} more", special.size() - special_tokens_shown);
        }
    }
    return summary;
}

}  // namespace Tokfen
