#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/concurrency/ordered_batch.hpp"

namespace Tokfen {
namespace {

TEST(OrderedBatch, TakesEveryResultInOrderAndPassesTheFirstFailureOn) {
    BytePairEncoder encoder;
    const CorpusFile corpus("the cat sat on the mat, the hat");
    encoder.train(corpus.path(), 10, false);
    std::vector<std::string> owned;
    for (int k = 0; k < 300; ++k) owned.push_back(std::string(k % 7 == 0 ? 3000 : 5, 'a') + " the cat " + std::to_string(k));
    const std::vector<std::string_view> texts(owned.begin(), owned.end());

    for (unsigned threads : {1u, 2u, 5u}) {
        std::size_t next = 0;
        encode_batch_in_order(encoder, texts, threads, Cancellation::none(), [&](std::size_t k, std::vector<TokenId>&& ids) {
            ASSERT_EQ(k, next++);
            ASSERT_EQ(ids, encoder.encode(texts[k]));
        });
        EXPECT_EQ(next, texts.size()) << threads;

        std::size_t taken = 0;
        EXPECT_THROW(encode_batch_in_order(encoder, texts, threads, Cancellation::none(),
                                           [&](std::size_t k, std::vector<TokenId>&&) {
                                               ++taken;
                                               if (k == 40) throw std::runtime_error("full");
                                           }),
                     std::runtime_error);
        EXPECT_EQ(taken, 41u) << threads;  // nothing is taken after the failure

        Cancellation cancel([] { return true; }, std::chrono::nanoseconds(0));
        EXPECT_THROW(encode_batch_in_order(encoder, texts, threads, cancel, [](std::size_t, std::vector<TokenId>&&) {}),
                     Cancelled);
    }
}

}  // namespace
}  // namespace Tokfen
