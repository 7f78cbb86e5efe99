#include "cli/byte_streams.hpp"
#include "cli/commands/commands.hpp"
#include "cli/interrupt.hpp"
#include "cli/progress_mode.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/training/vocabulary_size.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/corpus.hpp"
#include "tokenizer/words/added_token_cutting.hpp"
#include "tokenizer/platform/file.hpp"
#include "tokenizer/platform/files.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen::cli {

namespace {

// The rule --pattern or --word-rule names (the parser admits only the
// names, and not both options).
SplitRule split_rule_of(const TrainOptions& options) {
    if (options.pattern) return SplitRule{WordRule::pattern, *options.pattern};
    return SplitRule{*word_rule_named(options.word_rule), {}};
}

}  // namespace

// Each corpus is counted as its own text, and the counts add up in the order
// given: for one file, exactly what BytePairEncoder::train learns from it.
void run_train(const TrainOptions& options) {
    Cancellation& cancel = interrupt_cancellation();
    const SplitRule rule = split_rule_of(options);
    std::vector<ByteString> special_tokens;
    for (const std::string& token : options.special_tokens) special_tokens.emplace_back(token.begin(), token.end());
    // The rule, the pattern and the special tokens are checked before
    // anything is read: the model takes them now, and adds the tokens again
    // after training (learned tokens never hold their bytes, which are cut
    // out of the corpora).
    BytePairEncoder encoder;
    encoder.use_split_rule(rule);
    BytePairEncoder(encoder).add_special_tokens(special_tokens);
    std::int32_t merges = options.merges;
    if (options.vocab_size) {
        merges = rules_for_vocabulary_size(encoder.vocab_size(),
                                                   new_special_token_count(encoder, special_tokens), *options.vocab_size);
    }
    const SpecialTokenSet cut_at(special_tokens);
    const TextSplitter splitter(rule);
    // Created first, so that an output that cannot be written fails at once
    // rather than after the whole training.
    AtomicFile output(options.output);
    ProgressDisplay display(parse_progress_mode(options.progress));

    std::uint64_t total_bytes = 0;
    for (const std::string& corpus : options.corpora) {
        total_bytes += platform::regular_file_size(corpus).value_or(0);
    }
    // Each corpus file is read once per stage that needs its words.
    const auto count_corpora = [&](const SplitRule& by, const TextSplitter& cutter) {
        std::uint64_t bytes_before = 0;  // of the corpora already read
        const ProgressListener reading = [&](TrainingStage stage, std::uint64_t done, std::uint64_t) {
            display.update(stage, bytes_before + done, total_bytes);
        };
        WordCounts counts;
        for (const std::string& corpus : options.corpora) {
            std::uint64_t read_here = 0;
            if (cut_at.empty()) {
                const ProgressListener this_file = [&](TrainingStage stage, std::uint64_t done, std::uint64_t total) {
                    read_here = done;
                    reading(stage, done, total);
                };
                counts.append(load_corpus(corpus, cancel, &this_file, by));
            } else {
                Input input(corpus);
                count_streamed_text([&](std::span<char> into) { return input.read(into); }, cutter, cut_at, counts,
                                    cancel, [&](std::size_t got) {
                                        read_here += got;
                                        reading(TrainingStage::reading, read_here, 0);
                                    });
            }
            bytes_before += read_here;
        }
        display.finish_stage();
        return counts;
    };

    const ProgressListener merging = [&](TrainingStage stage, std::uint64_t done, std::uint64_t total) {
        display.update(stage, done, total);
    };
    TrainingControls controls{options.min_frequency, std::nullopt};
    if (options.max_token_length > 0) controls.max_token_length = static_cast<std::uint64_t>(options.max_token_length);
    const std::optional<SuperwordStage> plan =
        encoder.superword_plan(options.superword_pattern, options.superwords_after, merges);
    if (plan) {
        // The second stage's words are read once the first stage is done
        // with its own, so the two tables are never held at once.
        const SplitRule second_rule = plan->split_rule();
        const TextSplitter second_splitter(second_rule);
        std::optional<WordCounts> first_words;
        if (encoder.needs_first_stage_words(*plan)) first_words = count_corpora(rule, splitter);
        encoder.train_superwords(
            first_words ? &*first_words : nullptr,
            [&](Cancellation&) {
                first_words.reset();
                return count_corpora(second_rule, second_splitter);
            },
            merges, options.verbose, *plan, cancel, &merging, controls);
    } else {
        encoder.train(count_corpora(rule, splitter), merges, options.verbose, cancel, &merging, controls);
    }
    encoder.add_special_tokens(special_tokens);
    display.finish_stage();
    const ByteString model = encoder.model_bytes();  // exactly what save writes
    output.write(model);
    output.commit();
}

}  // namespace Tokfen::cli
