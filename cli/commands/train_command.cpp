#include "cli/commands/commands.hpp"
#include "cli/interrupt.hpp"
#include "cli/progress_display.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/words/corpus.hpp"
#include "tokenizer/platform/file.hpp"
#include "tokenizer/platform/files.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen::cli {

// Each corpus is counted as its own text, and the counts add up in the order
// given: for one file, exactly what BytePairEncoder::train learns from it.
void run_train(const TrainOptions& options) {
    Cancellation& cancel = interrupt_cancellation();
    const WordRule rule = *word_rule_named(options.word_rule);  // the parser admits only the names
    // Created first, so that an output that cannot be written fails at once
    // rather than after the whole training.
    AtomicFile output(options.output);
    ProgressDisplay display(parse_progress_mode(options.progress));

    std::uint64_t total_bytes = 0;
    for (const std::string& corpus : options.corpora) {
        total_bytes += platform::regular_file_size(corpus).value_or(0);
    }
    std::uint64_t bytes_before = 0;  // of the corpora already read
    const ProgressListener reading = [&](TrainingStage stage, std::uint64_t done, std::uint64_t) {
        display.update(stage, bytes_before + done, total_bytes);
    };
    WordCounts counts;
    for (const std::string& corpus : options.corpora) {
        std::uint64_t read_here = 0;
        const ProgressListener this_file = [&](TrainingStage stage, std::uint64_t done, std::uint64_t total) {
            read_here = done;
            reading(stage, done, total);
        };
        counts.append(load_corpus(corpus, cancel, &this_file, SplitRule{rule, {}}));
        bytes_before += read_here;
    }
    display.finish_stage();

    BytePairEncoder encoder;
    const ProgressListener merging = [&](TrainingStage stage, std::uint64_t done, std::uint64_t total) {
        display.update(stage, done, total);
    };
    encoder.train(counts, options.merges, options.verbose, cancel, &merging);
    display.finish_stage();
    const ByteString model = encoder.model_bytes();  // exactly what save writes
    output.write(model);
    output.commit();
}

}  // namespace Tokfen::cli
