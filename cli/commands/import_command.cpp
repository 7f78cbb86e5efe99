#include <charconv>

#include "cli/commands/commands.hpp"
#include "cli/interrupt.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/import/hf_tokenizer.hpp"
#include "tokenizer/import/hf_tokenizer_location.hpp"
#include "tokenizer/import/rank_file_search.hpp"
#include "tokenizer/import/tiktoken_ranks.hpp"
#include "tokenizer/platform/files.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen::cli {

std::optional<std::pair<std::string, TokenId>> special_token_argument(const std::string& argument) {
    // The id follows the last '=': the token's text may hold one.
    const std::size_t equals = argument.rfind('=');
    if (equals == std::string::npos || equals == 0) return std::nullopt;
    const char* start = argument.data() + equals + 1;
    const char* end = argument.data() + argument.size();
    TokenId id = 0;
    const auto [stop, error] = std::from_chars(start, end, id);
    if (error != std::errc() || stop != end || start == end || id < 0) return std::nullopt;
    return std::pair{argument.substr(0, equals), id};
}

// The work is the core's: reading the vocabulary, checking it whole and
// building the model. Its ids are the vocabulary's own from then on.
void run_import(const ImportOptions& options) {
    Cancellation& cancel = interrupt_cancellation();
    // Created first, so that an output that cannot be written fails before
    // anything is read.
    AtomicFile output(options.output);
    ImportedVocabulary vocabulary;
    if (!options.hf.empty()) {
        vocabulary = read_hf_tokenizer_file(hf_tokenizer_path(options.hf, HfCacheSearch::from_environment()), cancel);
    } else if (!options.name.empty()) {
        // Python's installed packages are the module's to find; the command
        // looks in the places that need no interpreter.
        vocabulary = load_named_encoding(options.name, RankFileSearch::from_environment(options.data, {}), cancel);
    } else {
        // The parser admits only the names, and one of the options.
        const SplitRule rule =
            options.pattern ? SplitRule{WordRule::pattern, *options.pattern} : SplitRule{*word_rule_named(options.word_rule), {}};
        std::vector<std::pair<ByteString, TokenId>> special_tokens;
        for (const std::string& argument : options.special_tokens) {
            const auto [text, id] = *special_token_argument(argument);
            special_tokens.emplace_back(ByteString(text.begin(), text.end()), id);
        }
        vocabulary = read_tiktoken_file(options.tiktoken, rule, std::move(special_tokens), cancel);
    }
    const BytePairEncoder encoder = BytePairEncoder::from_imported(std::move(vocabulary), cancel);
    // Exactly what save writes, a part at a time.
    encoder.write_model_to([&](std::span<const std::uint8_t> part) { output.write(part); });
    // A signal that came since the last checkpoint still leaves the old model.
    stop_if_signalled();
    output.commit();
}

}  // namespace Tokfen::cli
