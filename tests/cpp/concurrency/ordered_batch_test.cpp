/*
 * Checks batch encoding that gathers texts into groups, encodes them on several threads and hands
 * the groups to a callback in the order of the texts. Results are compared with encoding each text
 * alone, for one thread and for several. Failures in the callback and cancellation must both reach
 * the caller. The grouping and the encoding of one group are also tested by themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/concurrency/ordered_batch.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/word_counts.hpp"

namespace Tokfen {
namespace {

TEST(OrderedBatch, TakesEveryResultInOrderAndPassesTheFirstFailureOn) {
    BytePairEncoder encoder;
    const CorpusFile corpus("the cat sat on the mat, the hat");
    encoder.train(corpus.path(), 10, false);
    std::vector<std::string> owned;
    // Every seventh text is long. The 43 long ones hold 129,000 bytes together, enough to spread
    // the batch over several groups of uneven cost, so that groups may finish out of order.
    for (int k = 0; k < 300; ++k) owned.push_back(std::string(k % 7 == 0 ? 3000 : 5, 'a') + " the cat " + std::to_string(k));
    const std::vector<std::string_view> texts(owned.begin(), owned.end());

    for (unsigned threads : {1u, 2u, 5u}) {
        std::size_t next = 0;
        std::size_t groups = 0;
        // The callback changes plain counters without a lock, so it relies on never being run by
        // two threads at once. Its first argument is the index of the group's first text, which
        // must follow on from the last text already taken.
        encode_batch_in_order(encoder, texts, threads, Cancellation::none(), [&](std::size_t first, EncodedTexts&& group) {
            ASSERT_EQ(first, next);
            ++groups;
            for (std::size_t k = 0; k < group.count(); ++k, ++next) {
                const std::span<const TokenId> ids = group.of(k);
                ASSERT_EQ(std::vector<TokenId>(ids.begin(), ids.end()), encoder.encode(texts[next])) << next;
            }
        });
        EXPECT_EQ(next, texts.size()) << threads;
        EXPECT_GT(groups, 1u);  // the long texts stand alone

        std::size_t taken = 0;
        EXPECT_THROW(encode_batch_in_order(encoder, texts, threads, Cancellation::none(),
                                           [&](std::size_t, EncodedTexts&&) {
                                               if (++taken == 3) throw std::runtime_error("full");
                                           }),
                     std::runtime_error);
        EXPECT_EQ(taken, 3u) << threads;  // nothing is taken after the failure

        // Asks to stop at the first poll, and the zero interval makes the first checkpoint poll.
        Cancellation cancel([] { return true; }, std::chrono::nanoseconds(0));
        EXPECT_THROW(encode_batch_in_order(encoder, texts, threads, cancel, [](std::size_t, EncodedTexts&&) {}),
                     Cancelled);
    }
}

TEST(OrderedBatch, GathersShortTextsIntoGroupsAndLeavesLongOnesAlone) {
    const std::string small(1000, 'a');
    const std::string big(batch_group_bytes, 'b');
    const auto groups_of = [](const std::vector<std::string_view>& texts) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        // A group is a half-open range, so the last of one equals the first of the next.
        for (const TextGroup& group : text_groups(texts)) found.emplace_back(group.first, group.last);
        return found;
    };
    using Groups = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(groups_of({}), Groups{});
    EXPECT_EQ(groups_of({"", "", ""}), (Groups{{0, 3}}));
    // The big text fills a group by itself. It closes the group of the small text before it, and
    // the small ones after it start a new one.
    EXPECT_EQ(groups_of({small, big, small, small}), (Groups{{0, 1}, {1, 2}, {2, 4}}));
    EXPECT_EQ(groups_of({big, big}), (Groups{{0, 1}, {1, 2}}));
    // A group closes before the text that would take it past the size.
    const std::vector<std::string_view> many(40, small);
    const std::size_t per_group = batch_group_bytes / small.size();
    // Holds only while the group size allows 20 to 39 of these texts: with more, all 40 would fit
    // in one group, and with fewer, a third would be needed. A change of batch_group_bytes beyond
    // that calls for another text count here.
    EXPECT_EQ(groups_of(many), (Groups{{0, per_group}, {per_group, 40}}));
}

TEST(OrderedBatch, EncodesManyTextsAsEachAloneWithEveryKindOfModel) {
    const std::string training = "the cat sat on the mat, the hat\n  and the  cat's hat\t\u00e9t\u00e9";
    const SplitRule o200k{WordRule::o200k, {}};
    BytePairEncoder words;
    // Set before training, since a trained encoder refuses a different rule. The words are counted
    // with the same rule, so that training and encoding cut text alike.
    words.use_split_rule(o200k);
    WordCounts counts;
    TextSplitter(o200k).count(training, counts);
    words.train(counts, 30, false);
    BytePairEncoder whole;
    const CorpusFile corpus(training);
    whole.train(corpus.path(), 30, false);
    const BytePairEncoder untrained;
    const std::vector<std::string_view> texts = {"the cat", "", " sat on the mat", "\n", "the  hat\t",
                                                 "\xff\xfe cat", "a", "   "};
    // The list type is spelled out because one pointer is to a const encoder and the others are
    // not, which leaves no single type to deduce.
    for (const BytePairEncoder* encoder : std::initializer_list<const BytePairEncoder*>{&words, &whole, &untrained}) {
        const EncodedTexts encoded = encoder->encode_texts(texts);
        ASSERT_EQ(encoded.count(), texts.size());
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const std::span<const TokenId> ids = encoded.of(k);
            EXPECT_EQ(std::vector<TokenId>(ids.begin(), ids.end()), encoder->encode(texts[k])) << k;
        }
    }
}

}  // namespace
}  // namespace Tokfen
