#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bindings/methods/methods.hpp"
#include "bindings/conversion/python_inputs.hpp"
#include "bindings/conversion/added_tokens.hpp"
#include "bindings/conversion/python_text.hpp"
#include "bindings/interpreter/progress_callback.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "bindings/conversion/results.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/training/vocabulary_size.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/counted_words.hpp"
#include "tokenizer/words/superword_pieces.hpp"
#include "tokenizer/words/added_token_cutting.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen::bindings::methods {

namespace {

// The split rule that `word_rule` or `pattern` name, or nothing when neither
// is given. ValueError for both, or for an unknown name, naming the choices.
std::optional<SplitRule> split_rule_argument(const std::optional<std::string>& word_rule,
                                             const std::optional<std::string>& pattern) {
    if (word_rule && pattern) throw nb::value_error("give word_rule or pattern, not both");
    if (pattern) return SplitRule{WordRule::pattern, *pattern};
    if (!word_rule) return std::nullopt;
    const std::optional<WordRule> rule = word_rule_named(*word_rule);
    if (!rule) {
        throw nb::value_error(
            ("word_rule must be " + std::string(word_rule_names) + ", not '" + *word_rule + "'").c_str());
    }
    return SplitRule{*rule, {}};
}

// A `special_tokens` argument: None or an iterable of tokens.
std::vector<ByteString> optional_tokens(nb::handle special_tokens) {
    if (special_tokens.is_none()) return {};
    return token_list(special_tokens, "special_tokens");
}

// Counts the words of every text of `texts`, streamed in groups, each text
// cut at the special tokens first, into each of `tables` by its splitter (a
// superword training counts both stages' words in the one pass the texts
// allow). Reading's progress is the bytes counted (its total unknown).
struct CountedTable {
    const TextSplitter& splitter;
    WordCounts& counts;
};
void count_texts(nb::handle texts, const char* what, std::span<const CountedTable> tables,
                 const SpecialTokenSet& special_tokens, TrainingProgress& progress) {
    std::uint64_t counted = 0;
    for_each_text_group(texts, what, [&](const std::vector<TextBytes>& group) {
        without_gil([&](Cancellation& cancel) {
            for (const TextBytes& text : group) {
                cancel.checkpoint();
                for_each_stretch(
                    text.bytes(), special_tokens,
                    [&](std::string_view stretch) {
                        for (const CountedTable& table : tables) table.splitter.count(stretch, table.counts, cancel);
                    },
                    cancel);
                counted += text.bytes().size();
                progress.update(TrainingStage::reading, counted, 0);
            }
        });
    });
}

WordCounts count_texts(nb::handle texts, const char* what, const TextSplitter& splitter,
                       const SpecialTokenSet& special_tokens, TrainingProgress& progress) {
    WordCounts counts;
    const CountedTable table{splitter, counts};
    count_texts(texts, what, std::span(&table, 1), special_tokens, progress);
    return counts;
}

// A `superwords_after` argument: None or an int (any int: the core says
// which are out of range).
std::optional<std::int64_t> superword_start(nb::handle after) {
    if (after.is_none()) return std::nullopt;
    if (!PyLong_Check(after.ptr()) || PyBool_Check(after.ptr())) {
        nb::raise_type_error("superwords_after must be an int or None, not %s", shown_type(after).c_str());
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(after.ptr(), &overflow);
    if (number == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow != 0) return overflow > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return number;
}

// A training control's value: an int of at least 1. One past 64 bits is
// taken as the largest: no total or token comes near either.
std::int64_t control_value(nb::handle value, const char* name, const char* type_expected) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        nb::raise_type_error("%s must be %s, not %s", name, type_expected, shown_type(value).c_str());
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (number == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow > 0) return std::numeric_limits<std::int64_t>::max();
    if (overflow < 0 || number < 1) {
        throw nb::value_error((std::string(name) + " must be at least 1, not " + shown(value)).c_str());
    }
    return number;
}

// The controls that `min_frequency` (an int) and `max_token_length` (an int
// or None) give, checked before anything is read.
TrainingControls training_controls(nb::handle min_frequency, nb::handle max_token_length) {
    TrainingControls controls;
    controls.min_frequency = control_value(min_frequency, "min_frequency", "an int");
    if (!max_token_length.is_none()) {
        controls.max_token_length =
            static_cast<std::uint64_t>(control_value(max_token_length, "max_token_length", "an int or None"));
    }
    return controls;
}

// The rules to learn: `cycles` as given, or as many as bring `model` to
// `vocab_size` ids once the special tokens `added` are in; exactly one of
// the two.
std::int32_t rules_to_learn(const char* call, const std::optional<std::int32_t>& cycles, nb::handle vocab_size,
                            const BytePairEncoder& model, std::span<const ByteString> added) {
    if (vocab_size.is_none()) {
        if (!cycles) {
            nb::raise_type_error("%s() needs cycles (the rules to learn) or vocab_size (the ids to end with)", call);
        }
        return *cycles;
    }
    if (cycles) nb::raise_type_error("%s() takes cycles or vocab_size, not both", call);
    const std::int64_t size = control_value(vocab_size, "vocab_size", "an int or None");
    return rules_for_vocabulary_size(model.vocab_size(), new_special_token_count(model, added),
                                     static_cast<std::uint64_t>(size));
}

}  // namespace

void train(SharedTokenizer& self, const Text& filename, std::int32_t cycles, bool verbose) {
    refuse_change_during_its_progress_callback(self);
    const std::string path(converted(filename).bytes);
    without_gil([&](Cancellation& cancel) {
        self.update([&](BytePairEncoder& next) { next.train(path, cycles, verbose, cancel); });
    });
}

void train_from_iterator(SharedTokenizer& self, nb::handle texts, const std::optional<std::int32_t>& rule_count,
                         bool verbose, const std::optional<std::string>& word_rule,
                         const std::optional<std::string>& pattern, nb::handle special_tokens, nb::handle progress,
                         nb::handle min_frequency, nb::handle max_token_length, nb::handle superwords_after,
                         const std::optional<std::string>& superword_pattern, nb::handle vocab_size) {
    const TrainingControls controls = training_controls(min_frequency, max_token_length);
    const std::optional<std::int64_t> after = superword_start(superwords_after);
    TrainingProgress reports(progress, &self);
    const std::optional<SplitRule> named = split_rule_argument(word_rule, pattern);
    const std::vector<ByteString> added = optional_tokens(special_tokens);
    auto snapshot = snapshot_of(self);
    const std::int32_t cycles = rules_to_learn("train_from_iterator", rule_count, vocab_size, *snapshot, added);
    const SplitRule rule = named.value_or(snapshot->split_rule());
    // A rule that differs from a trained model's, and special tokens the
    // model would refuse, are refused before any text is read: the core is
    // asked on a copy (cheap for a new model, and otherwise made only when
    // there are tokens to check or a refusal to come).
    // The model's special tokens are cut out too: continued training never
    // learns from their text.
    std::optional<SuperwordStage> plan;
    const SpecialTokenSet special_token_set = without_gil([&](Cancellation& cancel) {
        if (rule != snapshot->split_rule() || !added.empty()) {
            BytePairEncoder trial(*snapshot);
            trial.use_split_rule(rule);
            trial.add_special_tokens(added, cancel);
        }
        plan = snapshot->superword_plan(superword_pattern, after, cycles);
        std::vector<ByteString> cut = added;
        for (const SpecialToken& held : snapshot->special_tokens()) cut.push_back(held.bytes);
        return SpecialTokenSet(cut, cancel);
    });
    if (!plan) {
        const TextSplitter splitter(rule);
        const WordCounts counts = count_texts(texts, "texts", splitter, special_token_set, reports);
        without_gil([&](Cancellation& cancel) {
            reports.finish(TrainingStage::reading);
            self.update([&](BytePairEncoder& next) {
                next.use_split_rule(rule);
                next.train(counts, cycles, verbose, cancel, reports.listener(), controls);
                next.add_special_tokens(added, cancel);
                // Before the model is published: a callback that raises here
                // still leaves the instance as it was.
                reports.finish(TrainingStage::merging);
            });
        });
        return;
    }
    // The first stage's words are counted only when it has rules to learn.
    const TextSplitter first_splitter(rule);
    const TextSplitter second_splitter(plan->split_rule());
    WordCounts first_words, second_words;
    std::vector<CountedTable> tables;
    if (snapshot->needs_first_stage_words(*plan)) tables.push_back({first_splitter, first_words});
    tables.push_back({second_splitter, second_words});
    count_texts(texts, "texts", tables, special_token_set, reports);
    without_gil([&](Cancellation& cancel) {
        reports.finish(TrainingStage::reading);
        self.update([&](BytePairEncoder& next) {
            next.use_split_rule(rule);
            next.train_superwords(
                &first_words, [&](Cancellation&) { return std::move(second_words); }, cycles, verbose, *plan, cancel,
                reports.listener(), controls);
            next.add_special_tokens(added, cancel);
            reports.finish(TrainingStage::merging);
        });
    });
}

nb::list count_words(nb::handle texts, const std::optional<std::string>& word_rule,
                     const std::optional<std::string>& pattern, nb::handle special_tokens, nb::handle progress) {
    TrainingProgress reports(progress);
    const SplitRule rule = split_rule_argument(word_rule, pattern).value_or(SplitRule{});
    const std::vector<ByteString> tokens = optional_tokens(special_tokens);
    const SpecialTokenSet special_token_set =
        without_gil([&](Cancellation& cancel) { return SpecialTokenSet(tokens, cancel); });
    const TextSplitter splitter(rule);
    const WordCounts counts = count_texts(texts, "texts", splitter, special_token_set, reports);
    without_gil([&](Cancellation&) { reports.finish(TrainingStage::reading); });
    return to_word_count_list(counted_words(counts));
}

void train_from_counts(SharedTokenizer& self, nb::handle counts, const std::optional<std::int32_t>& rule_count,
                       bool verbose, nb::handle progress, nb::handle min_frequency, nb::handle max_token_length,
                       nb::handle superwords_after, const std::optional<std::string>& superword_pattern,
                       nb::handle vocab_size) {
    const TrainingControls controls = training_controls(min_frequency, max_token_length);
    const std::optional<std::int64_t> after = superword_start(superwords_after);
    const auto snapshot = snapshot_of(self);
    const std::int32_t cycles = rules_to_learn("train_from_counts", rule_count, vocab_size, *snapshot, {});
    const std::optional<SuperwordStage> plan =
        without_gil([&](Cancellation&) { return snapshot->superword_plan(superword_pattern, after, cycles); });
    TrainingProgress reports(progress, &self);
    WordCounts words;
    add_counted_words(counts, words);
    without_gil([&](Cancellation& cancel) {
        self.update([&](BytePairEncoder& next) {
            if (plan && !next.superwords()) {
                // The second stage's words are the counted words cut by its
                // pattern (each at the model's special tokens first).
                const TextSplitter splitter(plan->split_rule());
                next.train_superwords(
                    &words,
                    [&](Cancellation& stop) {
                        return superword_pieces_of(words, splitter, *next.special_token_set(stop), stop);
                    },
                    cycles, verbose, *plan, cancel, reports.listener(), controls);
            } else {
                // A superword model cuts the words into its pieces itself.
                next.train(words, cycles, verbose, cancel, reports.listener(), controls);
            }
            reports.finish(TrainingStage::merging);  // before the model is published
        });
    });
}

}  // namespace Tokfen::bindings::methods
