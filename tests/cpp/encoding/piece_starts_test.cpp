// The processor-specific gathers are checked against the plain definition
// they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "tests/cpp/support/corpus_file.hpp"
#include "tests/cpp/support/random_bytes.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/encoding/merge_ranks.hpp"
#include "tokenizer/encoding/piece_starts.hpp"

namespace Tokfen {
namespace {

TEST(PieceStarts, GathersAgreeWithTheJoinedPairsOneByOne) {
    // Rules over a small alphabet, so that many byte pairs are joined.
    std::mt19937 random(11);
    std::string text;
    for (int k = 0; k < 20000; ++k) text += "abcd e"[random() % 6];
    const CorpusFile corpus(text);
    BytePairEncoder encoder;
    encoder.train(corpus.path(), 40, false);
    MergeRanks ranks;
    Vocabulary vocabulary;
    for (std::size_t rank = 0; rank < encoder.merges().size(); ++rank) {
        const MergeRule& rule = encoder.merges()[rank];
        vocabulary.add_merged(rule.left, rule.right);
        ranks.add(rule, static_cast<std::int32_t>(rank), vocabulary);
    }
    text += random_bytes(1000, random);  // and pairs no rule joins
    for (std::size_t begin = 0; begin < text.size(); begin += 64) {
        const std::size_t end = std::min(text.size(), begin + 64);
        ASSERT_EQ(piece_starts(text, begin, end, ranks), piece_starts_portable(text, begin, end, ranks)) << begin;
    }
}

}  // namespace
}  // namespace Tokfen
