/*
 * Checks that encoding and decoding many texts at once gives what single calls give, whatever the
 * thread count, and that parallel_for runs each item once and hands a failure to its caller. The
 * batch results are compared by position, so a result in the wrong place fails as surely as a
 * wrong one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "tests/cpp/corpus_file.hpp"
#include "tokenizer/streaming/batches.hpp"
#include "tokenizer/concurrency/parallel_for.hpp"

namespace Tokfen {
namespace {

TEST(Batches, GiveExactlyTheSingleCallsResultsOnAnyNumberOfThreads) {
    BytePairEncoder encoder;
    const CorpusFile corpus("the cat sat on the mat, the hat; \xc3\xa9t\xc3\xa9 the cat");
    encoder.train(corpus.path(), 20, false);
    // The mix covers an empty text, one far longer than the rest and bytes that are not valid
    // UTF-8; the views made below point into these strings, so the vector must not change
    // afterwards.
    std::vector<std::string> owned = {"", "the cat", std::string(5000, 'a'), "\xff\xfe bytes", "mat hat", "x"};
    for (int k = 0; k < 200; ++k) owned.push_back("the " + std::to_string(k) + " cat sat");
    const std::vector<std::string_view> texts(owned.begin(), owned.end());

    for (unsigned threads : {0u, 1u, 2u, 3u, 16u}) {
        const auto encoded = encode_batch(encoder, texts, threads);
        ASSERT_EQ(encoded.size(), texts.size());
        std::vector<std::span<const TokenId>> sequences;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            ASSERT_EQ(encoded[k], encoder.encode(texts[k])) << threads << " threads, text " << k;
            // The spans refer to the vectors in encoded, which must therefore stay alive and
            // unchanged until decode_batch returns.
            sequences.emplace_back(encoded[k]);
        }
        const auto decoded = decode_batch(encoder, sequences, threads);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            ASSERT_EQ(std::string(decoded[k].begin(), decoded[k].end()), owned[k]);
        }
        EXPECT_TRUE(encode_batch(encoder, {}, threads).empty());
    }
}

TEST(ParallelFor, RunsEveryItemOnceAndPassesTheFirstFailureOn) {
    // The counters are atomic because items run on several threads; a double run would show as 2.
    std::vector<std::atomic<int>> runs(1000);
    parallel_for(runs.size(), 4, Cancellation::none(), [&](std::size_t k) { ++runs[k]; });
    for (const auto& count : runs) ASSERT_EQ(count.load(), 1);

    try {
        parallel_for(100000, 3, Cancellation::none(), [&](std::size_t k) {
            if (k == 10) throw std::invalid_argument("item 10");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "item 10");
    }
}

}  // namespace
}  // namespace Tokfen
