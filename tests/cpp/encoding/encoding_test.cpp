// Encoding by the rule tables, through the tokenizer that holds them; one
// rule's pass is checked against the literal rewrite as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/support/corpus_file.hpp"
#include "tests/oracle/literal_bpe.hpp"
#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {
namespace {

struct MergeCase {
    std::vector<TokenId> before;
    TokenPair pair;
    std::vector<TokenId> after;
};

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
        ASSERT_EQ(encoder.merges(), (std::vector<MergeRule>{{c.pair.left, c.pair.right, n}}));
        EXPECT_EQ(encoder.encode(as_text(c.before)), c.after) << "encoder, pair (" << c.pair.left << ")";
    }
}

TEST(LastCut, FindsThePlaceNoRuleActsAcross) {
    BytePairEncoder encoder;
    const CorpusFile file("ab ab ab");
    encoder.train(file.path(), 1, false);  // one rule: a b
    EXPECT_EQ(encoder.last_cut("xab"), 1u);   // x|ab, as a|b is joined
    EXPECT_EQ(encoder.last_cut("abab"), 2u);  // b|a is free
    EXPECT_EQ(encoder.last_cut("ab"), 0u);
    EXPECT_EQ(encoder.last_cut(""), 0u);
}

}  // namespace
}  // namespace Tokfen
