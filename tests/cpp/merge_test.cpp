/*
 * Checks the conversion of bytes to ids and the rewriting of one pair into a new id. The same
 * hand-worked cases go through the literal rewrite and through an encoder, so the two have to
 * agree with the written result and thereby with each other. New ids start at 256, just above the
 * byte values.
 */
#include <gtest/gtest.h>

#include "tests/cpp/corpus_file.hpp"
#include "tests/oracle/literal_bpe.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/encoding/text_to_tokens.hpp"

namespace Tokfen {
namespace {

TEST(TextToTokens, OneUnsignedIdPerByte) {
    EXPECT_EQ(text_to_tokens(""), std::vector<TokenId>{});
    // The explicit length keeps the NUL at index 1 from ending the text. A signed char would turn
    // 0xff into -1, so 255 shows the bytes are read as unsigned.
    EXPECT_EQ(text_to_tokens(std::string_view("A\0\xff\xc3\xa9", 5)),
              (std::vector<TokenId>{65, 0, 255, 195, 169}));
}

struct MergeCase {
    std::vector<TokenId> before;
    TokenPair pair;
    std::vector<TokenId> after;
};

// Each id becomes one char, so this holds only for ids below 256.
std::string as_text(const std::vector<TokenId>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One rule's pass, by the literal rewrite and by the encoder holding just
// that rule (learned from a corpus made of the pair alone).
TEST(OneRule, RewritesLeftToRightWithoutOverlap) {
    constexpr TokenId n = 256;
    const std::vector<MergeCase> cases = {
        {{97, 97, 97}, {97, 97}, {n, 97}},
        {{97, 97, 97, 97}, {97, 97}, {n, n}},
        {{97, 98, 97, 98}, {97, 98}, {n, n}},
        {{97, 97, 98}, {97, 98}, {97, n}},
        {{98, 97}, {97, 98}, {98, 97}},
        {{97}, {97, 98}, {97}},
        {{}, {97, 98}, {}},
        // A token written by the pass is never matched again in that pass.
        {{97, 98, 98}, {97, 98}, {n, 98}},
    };
    for (const MergeCase& c : cases) {
        std::vector<TokenId> tokens = c.before;
        literal::apply_merge(tokens, c.pair, n);
        EXPECT_EQ(tokens, c.after) << "pair (" << c.pair.left << ", " << c.pair.right << ")";

        BytePairEncoder encoder;
        CorpusFile corpus(as_text({c.pair.left, c.pair.right}));
        encoder.train(corpus.path(), 1, false);
        // The encoding below means something only if training gave exactly this rule; a failure
        // ends the whole test, later cases included.
        ASSERT_EQ(encoder.merges(), (std::vector<MergeRule>{{c.pair.left, c.pair.right, n}}));
        EXPECT_EQ(encoder.encode(as_text(c.before)), c.after) << "encoder, pair (" << c.pair.left << ")";
    }
}

TEST(ApplyMerge, RewritesEveryWordAndKeepsCounts) {
    // Words hold the pair twice, reversed and once, so one must stay as it is while the others
    // shrink.
    std::vector<TrainingWord> words = {{{1, 2, 1, 2}, 7}, {{2, 1}, 3}, {{1, 2}, 1}};
    literal::apply_merge(words, {1, 2}, 256);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].tokens, (std::vector<TokenId>{256, 256}));
    EXPECT_EQ(words[1].tokens, (std::vector<TokenId>{2, 1}));
    EXPECT_EQ(words[2].tokens, (std::vector<TokenId>{256}));
    EXPECT_EQ(words[0].count, 7);
    EXPECT_EQ(words[1].count, 3);
}

}  // namespace
}  // namespace Tokfen
