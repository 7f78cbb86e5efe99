#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "diagnostics/training_log.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/encoding/encoding.hpp"
#include "tokenizer/platform/file.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/added_token_cutting.hpp"
#include "tokenizer/words/corpus.hpp"
#include "tokenizer/words/superword_pieces.hpp"
#include "tokenizer/training/incremental_pair_counts.hpp"
#include "tokenizer/platform/bits.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen {

void BytePairEncoder::refuse_training_if_imported() const {
    if (!imported_) return;
    throw Error(ErrorKind::invalid_argument,
                "the model is a vocabulary imported from " + imported_->given.source +
                    ": it encodes as its own tokenizer does, with its own ids, and cannot be trained further");
}

namespace {

// The words of the file `filename` under `rule`, with `special_tokens` cut
// out of its text first, as they are cut out of any text trained on.
WordCounts words_of_file(const std::string& filename, const SplitRule& rule, const SpecialTokenSet& special_tokens,
                         Cancellation& cancel) {
    if (special_tokens.empty()) return load_corpus(filename, cancel, nullptr, rule);
    const TextSplitter splitter(rule);
    platform::File file = platform::File::open_for_reading(filename);
    if (!file.is_open()) throw Error(ErrorKind::corpus_not_opened, {}, filename);
    WordCounts counts;
    count_streamed_text(
        [&](std::span<char> into) {
            const std::optional<std::size_t> got = file.read(into);
            if (!got) throw Error(ErrorKind::corpus_not_read, {}, filename);
            return *got;
        },
        splitter, special_tokens, counts, cancel);
    return counts;
}

}  // namespace

void BytePairEncoder::train(const std::string& filename, std::int32_t cycles, bool verbose, Cancellation& cancel) {
    refuse_training_if_imported();
    // The word table is released before the merges start. A superword
    // model's words are the pieces of its second stage, which it stays in.
    IncrementalPairCounts pair_counts =
        count_pairs_of(words_of_file(filename, encoding_rule(), *special_token_set(cancel), cancel), cancel);
    learn(pair_counts, cycles, verbose, cancel, nullptr);
}

void BytePairEncoder::train(const WordCounts& counts, std::int32_t cycles, bool verbose, Cancellation& cancel,
                            const ProgressListener* progress, const TrainingControls& controls) {
    refuse_training_if_imported();
    check_training_controls(controls);
    if (superwords_) {
        // A superword model stays in its second stage: the words are cut
        // into its pieces.
        const SuperwordStage plan = *superwords_;
        train_superwords(
            nullptr,
            [&](Cancellation& stop) {
                return superword_pieces_of(counts, *splitter_, *special_token_set(stop), stop);
            },
            cycles, verbose, plan, cancel, progress, controls);
        return;
    }
    // Words counted elsewhere may hold the model's special tokens: they are
    // cut at them, so that no rule learns from a special token's bytes.
    const std::optional<WordCounts> cut = cut_counted_words(counts, *special_token_set(cancel), cancel);
    IncrementalPairCounts pair_counts = count_pairs_of(cut ? *cut : counts, cancel);
    learn(pair_counts, cycles, verbose, cancel, progress, controls);
}

std::optional<SuperwordStage> BytePairEncoder::superword_plan(const std::optional<std::string>& pattern,
                                                              std::optional<std::int64_t> after,
                                                              std::int32_t cycles) const {
    if (superwords_) {
        // Continued training stays in the second stage it is in.
        if (after && *after != static_cast<std::int64_t>(superwords_->after)) {
            throw Error(ErrorKind::invalid_argument,
                        "the model's second stage starts after rule " + std::to_string(superwords_->after) +
                            ", not " + std::to_string(*after) + "; it is trained further in that stage");
        }
        if (pattern && *pattern != superwords_->pattern) {
            throw Error(ErrorKind::invalid_argument, "the model's second stage cuts words by the pattern '" +
                                                         superwords_->pattern + "', not '" + *pattern +
                                                         "'; it is trained further by its own pattern");
        }
        return superwords_;
    }
    if (!after) {
        if (pattern) throw Error(ErrorKind::invalid_argument, "a superword pattern needs superwords_after, the rule "
                                                           "number at which the second stage starts");
        return std::nullopt;
    }
    refuse_training_if_imported();
    const std::int64_t held = static_cast<std::int64_t>(merges_.size());
    const std::int64_t reachable = held + std::max<std::int32_t>(cycles, 0);
    if (*after < held) {
        throw Error(ErrorKind::invalid_argument,
                    "superwords_after is " + std::to_string(*after) + ", but the model already holds " +
                        std::to_string(held) + " rules, all learned in the first stage; give " +
                        std::to_string(held) + " or more");
    }
    if (*after > reachable) {
        throw Error(ErrorKind::invalid_argument,
                    "superwords_after is " + std::to_string(*after) + ", beyond the " + std::to_string(reachable) +
                        " rules the model holds after this training; give at most " + std::to_string(reachable));
    }
    SuperwordStage plan{pattern.value_or(default_superword_pattern), static_cast<std::size_t>(*after)};
    if (plan.pattern.empty()) throw Error(ErrorKind::invalid_argument, "the superword pattern is empty");
    // A pattern the engine refuses is refused now, by itself (its message
    // then shows the pattern as given) and in the form that cuts.
    TextSplitter{SplitRule{WordRule::pattern, plan.pattern}};
    TextSplitter{plan.split_rule()};
    return plan;
}

void BytePairEncoder::train_superwords(const WordCounts* first_stage_words,
                                       const std::function<WordCounts(Cancellation&)>& second_stage_words,
                                       std::int32_t cycles, bool verbose, const SuperwordStage& plan,
                                       Cancellation& cancel, const ProgressListener* progress,
                                       const TrainingControls& controls) {
    refuse_training_if_imported();
    check_training_controls(controls);
    if (superwords_ && *superwords_ != plan) {
        throw Error(ErrorKind::invalid_argument, "the model is trained further in the second stage it is in");
    }
    if (!superwords_ && plan.after < merges_.size()) {
        throw Error(ErrorKind::invalid_argument, "the second stage cannot start before the rules the model holds");
    }
    const std::size_t rules_before = merges_.size();
    const std::optional<SuperwordStage> stage_before = superwords_;
    const std::shared_ptr<const TextSplitter> splitter_before = splitter_;
    const std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int32_t>(cycles, 0));
    try {
        const std::shared_ptr<const SpecialTokenSet> special = special_token_set(cancel);
        std::uint64_t done = 0;
        if (needs_first_stage_words(plan)) {
            const std::size_t first_cycles = std::min<std::size_t>(plan.after - merges_.size(), total);
            if (first_stage_words == nullptr) {
                throw Error(ErrorKind::invalid_argument, "the first stage's words are missing");
            }
            const std::optional<WordCounts> cut = cut_counted_words(*first_stage_words, *special, cancel);
            IncrementalPairCounts pair_counts = count_pairs_of(cut ? *cut : *first_stage_words, cancel);
            if (learn(pair_counts, static_cast<std::int32_t>(first_cycles), verbose, cancel, progress, controls, 0,
                      total)) {
                return;  // stopped before the second stage
            }
            done = first_cycles;
        }
        if (merges_.size() < plan.after) return;  // a training of fewer rules than the first stage holds
        if (!superwords_) {
            superwords_ = plan;
            splitter_ = std::make_shared<const TextSplitter>(plan.split_rule());
        }
        // Pieces are counted once the first stage's bookkeeping is gone.
        const WordCounts words = second_stage_words(cancel);
        const std::optional<WordCounts> cut = cut_counted_words(words, *special, cancel);
        IncrementalPairCounts pair_counts = count_pairs_of(cut ? *cut : words, cancel);
        learn(pair_counts, static_cast<std::int32_t>(total - done), verbose, cancel, progress, controls, done,
              total);
    } catch (...) {
        drop_rules_from(rules_before);
        superwords_ = stage_before;
        splitter_ = splitter_before;
        throw;
    }
}

void check_training_controls(const TrainingControls& controls) {
    if (controls.min_frequency < 1) {
        throw Error(ErrorKind::invalid_argument,
                    "min_frequency must be at least 1, not " + std::to_string(controls.min_frequency));
    }
    if (controls.max_token_length && *controls.max_token_length < 1) {
        throw Error(ErrorKind::invalid_argument, "max_token_length must be at least 1, not 0");
    }
}

namespace {

// The pair the literal algorithm would take next under `controls`' length
// limit. Without one, every pair is admitted and no length is looked up.
IncrementalPairCounts::PairChoice next_pair(IncrementalPairCounts& pair_counts, const Vocabulary& vocabulary,
                                            const TrainingControls& controls) {
    if (!controls.max_token_length) return pair_counts.choose_pair([](TokenPair) { return true; });
    // A refusal is final, as choose_pair needs: the two tokens' lengths
    // never change. (Lengths are bounded far below 2^63: the sum is exact.)
    const std::uint64_t longest = *controls.max_token_length;
    return pair_counts.choose_pair([&](TokenPair pair) {
        return vocabulary.length_of(pair.left) + vocabulary.length_of(pair.right) <= longest;
    });
}

}  // namespace

IncrementalPairCounts BytePairEncoder::count_pairs_of(const WordCounts& counts, Cancellation& cancel) const {
    // Words start from the rules this instance already holds, so a second
    // call extends the vocabulary instead of renumbering it. The empty word
    // has no pair to give and is left out.
    const std::vector<WordCount> entries = counts.entries();
    std::size_t bytes = 0;  // each word has at most one token per byte
    // A pair's total is at most the sum of count x length over the words;
    // counts given directly (not read from a file) could make it overflow.
    std::int64_t weight = 0;
    for (const WordCount& entry : entries) {
        bytes += entry.word.size();
        std::int64_t word_weight = 0;
        if (!checked_multiply(entry.count, static_cast<std::int64_t>(entry.word.size()), word_weight) ||
            !checked_add(weight, word_weight, weight)) {
            throw Error(ErrorKind::counts_too_large,
                        "the counts times the lengths of the words add up to 2^63 or more");
        }
    }
    IncrementalPairCounts pair_counts;
    pair_counts.reserve(entries.size(), bytes);
    // Training counts pairs of the vocabulary's own numbers, not model ids.
    // A superword model trained further in its second stage encodes its
    // pieces in two steps, as encoding does; a second stage just begun has
    // only first-stage rules, and its pieces are cut as words are.
    const EncodingTables tables{
        .ranks = ranks_,
        .single_token_pieces = single_token_pieces_,
        .rules = &merges_,
        .first_stage = encodes_in_stages() ? &first_stage_.of(merges_, superwords_->after, vocabulary_) : nullptr};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k % 256 == 0) cancel.checkpoint();
        if (!entries[k].word.empty()) {
            // A word is encoded whole, in the vocabulary's own numbering.
            pair_counts.add_word(encode_text(entries[k].word, tables, Cancellation::none()), entries[k].count);
        }
    }
    pair_counts.count_pairs();
    return pair_counts;
}

bool BytePairEncoder::learn(IncrementalPairCounts& pair_counts, std::int32_t cycles, bool verbose,
                            Cancellation& cancel, const ProgressListener* progress,
                            const TrainingControls& controls, std::uint64_t done_before, std::uint64_t total) {
    // Rules are added in place; a failure part-way (out of memory, a
    // cancellation) takes them back, so the instance keeps exactly the rules
    // it had, without a copy of them.
    const std::size_t rules_before = merges_.size();
    try {
        const std::int64_t ids_left = std::int64_t{std::numeric_limits<TokenId>::max()} -
                                      static_cast<std::int64_t>(vocab_size()) + 1;
        const std::int64_t cycles_to_run = std::min<std::int64_t>(cycles, ids_left);
        const std::uint64_t shown_total = total != 0 ? total : static_cast<std::uint64_t>(cycles_to_run);
        for (std::int32_t cycle = 0; cycle < cycles_to_run; ++cycle) {
            cancel.checkpoint();
            const IncrementalPairCounts::PairChoice choice = next_pair(pair_counts, vocabulary_, controls);
            const TokenPair pair = choice.pair;
            if (pair == no_pair) {
                // Pairs left that the length limit refuses get their own notice.
                if (controls.max_token_length && pair_counts.any_pair_left()) {
                    log_no_short_pair(std::cerr, cycles, cycle, *controls.max_token_length);
                } else {
                    log_vocab_exhausted(std::cerr, cycles, cycle);
                }
                return true;
            }
            if (choice.total < controls.min_frequency) {
                log_below_min_frequency(std::cerr, choice.total, controls.min_frequency, cycle);
                return true;
            }
            append_rule(pair);
            pair_counts.merge(pair, merges_.back().new_id);
            if (verbose) {
                // Only what the line shows is built: a token may be megabytes long.
                const ByteString left_start = vocabulary_.prefix_of(pair.left, shown_token_bytes + 1);
                const ByteString right_start = vocabulary_.prefix_of(pair.right, shown_token_bytes + 1);
                log_new_token(std::clog, id_of_token(merges_.back().new_id), id_of_token(pair.left),
                              id_of_token(pair.right),
                              {left_start, vocabulary_.length_of(pair.left)},
                              {right_start, vocabulary_.length_of(pair.right)});
            }
            if (progress != nullptr) {
                (*progress)(TrainingStage::merging, done_before + static_cast<std::uint64_t>(cycle) + 1,
                            shown_total);
            }
        }
    } catch (...) {
        drop_rules_from(rules_before);
        throw;
    }
    return false;
}

}  // namespace Tokfen
