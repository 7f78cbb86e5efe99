// A stop asked for reaches training, encoding and corpus loading at their
// checkpoints, and is seen on every thread, though only one polls.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/words/corpus.hpp"

namespace Tokfen {
namespace {

// Asks to stop at the `stop_at`-th poll; polls at every checkpoint.
Cancellation stopping_at(int stop_at, int& polls) {
    return Cancellation([stop_at, &polls] { return ++polls >= stop_at; }, std::chrono::nanoseconds(0));
}

std::string words_text(int words) {
    std::string text;
    for (int k = 0; k < words; ++k) text += "w" + std::to_string(k * 7919 % 1000) + "x" + std::to_string(k % 13) + " ";
    return text;
}

TEST(Cancellation, StopsTrainingAtEveryStageAndKeepsTheRules) {
    const CorpusFile corpus(words_text(20000));
    BytePairEncoder reference;
    reference.train(corpus.path(), 30, false);
    // Cancelled while reading, while counting pairs and while merging: each
    // time the instance keeps the 30 rules, and can train on afterwards.
    for (int stop_at : {1, 2, 3, 10, 40}) {
        BytePairEncoder encoder;
        encoder.train(corpus.path(), 30, false);
        int polls = 0;
        Cancellation cancel = stopping_at(stop_at, polls);
        EXPECT_THROW(encoder.train(corpus.path(), 500, false, cancel), Cancelled) << stop_at;
        EXPECT_EQ(encoder.merges(), reference.merges());
        EXPECT_EQ(encoder.vocabulary().size(), 256 + reference.merges().size());
        // Nothing the dropped rules left in the encoder's tables remains.
        const std::string sample = words_text(3000);
        EXPECT_EQ(encoder.encode(sample), reference.encode(sample));
        encoder.train(corpus.path(), 20, false);
        BytePairEncoder straight = reference;
        straight.train(corpus.path(), 20, false);
        EXPECT_EQ(encoder.merges(), straight.merges());
    }
}

TEST(Cancellation, StopsALongEncodeAndCorpusLoading) {
    const std::string text = words_text(100000);
    BytePairEncoder encoder;
    const CorpusFile corpus(text);
    encoder.train(corpus.path(), 50, false);
    int polls = 0;
    Cancellation encode_cancel = stopping_at(1, polls);
    EXPECT_THROW(encoder.encode(text, encode_cancel), Cancelled);
    Cancellation load_cancel = stopping_at(1, polls);
    EXPECT_THROW(load_corpus(corpus.path(), load_cancel), Cancelled);
}

TEST(Cancellation, OnlyTheOwningThreadPollsButEveryThreadStops) {
    int polls = 0;
    Cancellation cancel = stopping_at(1, polls);
    std::thread([&] { cancel.checkpoint(); }).join();  // not the owner: no poll
    EXPECT_EQ(polls, 0);
    EXPECT_THROW(cancel.checkpoint(), Cancelled);
    bool stopped = false;
    std::thread([&] {
        try {
            cancel.checkpoint();
        } catch (const Cancelled&) {
            stopped = true;
        }
    }).join();
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace Tokfen
