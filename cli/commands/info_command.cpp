#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "cli/byte_streams.hpp"
#include "cli/commands/commands.hpp"
#include "cli/model_loading.hpp"
#include "tokenizer/vocabulary/shown_bytes.hpp"

namespace Tokfen::cli {

namespace {

constexpr std::size_t longest_shown = 5;
constexpr std::size_t shown_bytes_limit = 48;

// The start of a token of `length` bytes as a quoted string.
std::string readable(const ByteString& start, std::uint64_t length) { return shown_bytes(start, length, '"', shown_bytes_limit); }

}  // namespace

void run_info(const std::string& model) {
    const BytePairEncoder encoder = load_model(model);
    const Vocabulary& vocabulary = encoder.vocabulary();
    // The version the model is written as: the saved form says.
    const unsigned version = encoder.model_bytes()[8];
    std::string text =
        fmt::format("model: {}\nformat version: {}\nword rule: {}\n", model, version, describe(encoder.split_rule()));
    if (encoder.is_imported()) {
        // An imported vocabulary has tokens, not rules of Tokfen's.
        text += fmt::format("source: {}\ntokens: {}\n", encoder.source(), vocabulary.size());
    } else {
        text += fmt::format("rules: {}\n", encoder.merges().size());
    }
    if (const auto& stage = encoder.superwords()) {
        text += fmt::format("superwords after: {} (pattern '{}')\n", stage->after, stage->pattern);
    }
    text += fmt::format("vocabulary size: {} ids (0-{})\n", encoder.vocab_size(), encoder.vocab_size() - 1);
    if (!encoder.special_tokens().empty()) text += "special tokens:\n";
    for (const SpecialToken& special : encoder.special_tokens()) {
        text += fmt::format("  {:>8}  {}\n", special.id, readable(special.bytes, special.bytes.size()));
    }
    std::vector<TokenId> ids(vocabulary.size());
    std::iota(ids.begin(), ids.end(), 0);
    const std::size_t shown = std::min(longest_shown, vocabulary.size() - 256);
    std::partial_sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(shown), ids.end(),
                      [&](TokenId a, TokenId b) {
                          const auto la = vocabulary.length_of(a), lb = vocabulary.length_of(b);
                          return la != lb ? la > lb : a < b;
                      });
    if (shown > 0) text += "longest tokens:\n";
    for (std::size_t k = 0; k < shown; ++k) {
        // Only the bytes shown are built: a token of a crafted model may be
        // gigabytes long.
        const std::uint64_t length = vocabulary.length_of(ids[k]);
        text += fmt::format("  {:>8}  {:>5} bytes  {}\n", encoder.id_of_token(ids[k]), length,
                            readable(vocabulary.prefix_of(ids[k], shown_bytes_limit), length));
    }
    Output output("");
    output.write(text);
    output.finish();
}

}  // namespace Tokfen::cli
