#include <optional>
#include <string>
#include <vector>

#include "bindings/methods/methods.hpp"
#include "bindings/conversion/python_inputs.hpp"
#include "bindings/interpreter/released_gil.hpp"
#include "bindings/conversion/results.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/words/counted_words.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_rule.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen::bindings::methods {

namespace {

// The rule a `word_rule` argument names; ValueError naming the choices.
WordRule word_rule_argument(const std::string& name) {
    const std::optional<WordRule> rule = word_rule_named(name);
    if (!rule) {
        throw nb::value_error(("word_rule must be " + std::string(word_rule_names) + ", not '" + name + "'").c_str());
    }
    // A rule this build lacks is refused by the core, in its words. It is
    // asked now, of no text, so the refusal comes before any text is read
    // (and for no texts at all).
    if (*rule == WordRule::unicode && !unicode_words_available()) {
        WordCounts unused;
        count_text({}, unused, *rule);
    }
    return *rule;
}

// Counts the words of every text of `texts`, streamed in groups.
WordCounts count_texts(nb::handle texts, const char* what, WordRule rule) {
    WordCounts counts;
    for_each_text_group(texts, what, [&](const std::vector<TextBytes>& group) {
        without_gil([&](Cancellation& cancel) {
            for (const TextBytes& text : group) {
                cancel.checkpoint();
                count_text(text.bytes(), counts, rule);
            }
        });
    });
    return counts;
}

void train_on_counts(SharedTokenizer& self, const WordCounts& counts, std::int32_t cycles, bool verbose) {
    without_gil([&](Cancellation& cancel) {
        self.update([&](BytePairEncoder& next) { next.train(counts, cycles, verbose, cancel); });
    });
}

}  // namespace

void train(SharedTokenizer& self, const Text& filename, std::int32_t cycles, bool verbose) {
    const std::string path(converted(filename).bytes);
    without_gil([&](Cancellation& cancel) {
        self.update([&](BytePairEncoder& next) { next.train(path, cycles, verbose, cancel); });
    });
}

void train_from_iterator(SharedTokenizer& self, nb::handle texts, std::int32_t cycles, bool verbose,
                         const std::string& word_rule) {
    const WordRule rule = word_rule_argument(word_rule);
    train_on_counts(self, count_texts(texts, "texts", rule), cycles, verbose);
}

nb::list count_words(nb::handle texts, const std::string& word_rule) {
    const WordCounts counts = count_texts(texts, "texts", word_rule_argument(word_rule));
    return to_word_count_list(counted_words(counts));
}

void train_from_counts(SharedTokenizer& self, nb::handle counts, std::int32_t cycles, bool verbose) {
    WordCounts words;
    add_counted_words(counts, words);
    train_on_counts(self, words, cycles, verbose);
}

}  // namespace Tokfen::bindings::methods
