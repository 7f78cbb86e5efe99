/*
 * Checks the encoder from its bare state through training, encoding, decoding and copying. An
 * untrained encoder maps each byte to the id of the same value; training on a small corpus file
 * then adds rules whose ids start at 256. Encoding replays those rules in the order learned, and
 * decoding joins the bytes of the ids. Each corpus is chosen so that the expected rules can be
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {
namespace {

// Copies the token into a ByteString so that it can be compared with a literal; an id outside the
// vocabulary comes out empty.
ByteString bytes_of(const BytePairEncoder& encoder, TokenId id) {
    const auto bytes = encoder.vocabulary().bytes_of(id);
    return ByteString(bytes.begin(), bytes.end());
}

TEST(Construction, HoldsTheBaseVocabularyAndNoRules) {
    BytePairEncoder encoder;
    EXPECT_EQ(encoder.vocabulary().size(), 256u);
    EXPECT_TRUE(encoder.merges().empty());
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(bytes_of(encoder, value), ByteString{static_cast<std::uint8_t>(value)});
    }
    EXPECT_EQ(bytes_of(encoder, 200), ByteString{0xC8});
    EXPECT_EQ(bytes_of(encoder, 256), ByteString{});
    EXPECT_EQ(bytes_of(encoder, -1), ByteString{});
}

TEST(Encode, WithoutRulesGivesTheUnsignedBytes) {
    const BytePairEncoder encoder;
    EXPECT_EQ(encoder.encode(""), std::vector<TokenId>{});
    EXPECT_EQ(encoder.encode("A"), std::vector<TokenId>{65});
    // The two bytes of the accented letter must give 195 and 169. Read as signed chars they would
    // be negative and name no token.
    EXPECT_EQ(encoder.encode("h\xc3\xa9llo"), (std::vector<TokenId>{104, 195, 169, 108, 108, 111}));
    // The length is given because a string built from the literal alone would end at the NUL.
    EXPECT_EQ(encoder.encode(std::string("a\0b", 3)), (std::vector<TokenId>{97, 0, 98}));
}

// Rules are learned from a corpus file; these corpora make the rules wanted.
TEST(Encode, ReplaysRulesInOrderAcrossWordBoundaries) {
    BytePairEncoder encoder;
    CorpusFile corpus("th th th");  // one rule: t h -> 256
    encoder.train(corpus.path(), 1, false);
    ASSERT_EQ(encoder.merges(), (std::vector<MergeRule>{{116, 104, 256}}));
    EXPECT_EQ(encoder.encode("the thin"), (std::vector<TokenId>{256, 101, 32, 256, 105, 110}));
    // Training never saw "th" after a comma, but the encoder works on one
    // sequence and merges wherever the pair stands.
    EXPECT_EQ(encoder.encode(",th"), (std::vector<TokenId>{44, 256}));

    BytePairEncoder two_rules;
    CorpusFile the("the the the");  // t h -> 256, then 256 e -> 257
    two_rules.train(the.path(), 2, false);
    ASSERT_EQ(two_rules.merges(), (std::vector<MergeRule>{{116, 104, 256}, {256, 101, 257}}));
    // The second rule needs the 256 made by the first, so this passes only if rules are applied in
    // order: t h e, then 256 e, then 257.
    EXPECT_EQ(two_rules.encode("the"), std::vector<TokenId>{257});
}

TEST(Decode, ConcatenatesTheBytesOfKnownIds) {
    BytePairEncoder encoder;
    EXPECT_EQ(encoder.decode({}), ByteString{});
    EXPECT_EQ(encoder.decode({104, 195, 169}), (ByteString{104, 195, 169}));
    EXPECT_EQ(encoder.decode({97, 97}), (ByteString{97, 97}));
    EXPECT_EQ(encoder.decode({255, 128}), (ByteString{255, 128}));

    CorpusFile corpus("th th th");
    encoder.train(corpus.path(), 1, false);
    EXPECT_EQ(encoder.decode({256, 101}), (ByteString{116, 104, 101}));
}

TEST(Decode, UnknownIdsAddNothingAndLeaveNoTrace) {
    BytePairEncoder encoder;
    EXPECT_EQ(encoder.decode({104, 5000, 105}), (ByteString{104, 105}));
    // The two large values are the ends of the 32-bit range, so a lookup must check both bounds
    // before using an id as an index. The lowest is written as a subtraction because 2147483648
    // does not fit an int.
    EXPECT_EQ(encoder.decode({-1, 5000, -2147483647 - 1, 2147483647}), ByteString{});
    EXPECT_EQ(encoder.vocabulary().size(), 256u);

    // An id decoded before training creates it reads as that token after.
    EXPECT_EQ(encoder.decode({256}), ByteString{});
    CorpusFile corpus("ab ab");
    encoder.train(corpus.path(), 1, false);
    EXPECT_EQ(encoder.decode({256}), (ByteString{'a', 'b'}));
}

TEST(Copy, IsIndependentOfItsSource) {
    BytePairEncoder source;
    CorpusFile corpus("the the the");
    source.train(corpus.path(), 1, false);

    BytePairEncoder copy = source;
    EXPECT_EQ(copy.encode("the thin"), source.encode("the thin"));
    EXPECT_EQ(copy.decode({256, 101}), source.decode({256, 101}));

    // Training goes on from the copied rule: with 256 in place, the next pair in "the" is 256 e,
    // which becomes 257. The source must learn nothing of it, so there "the" still ends in a
    // separate 101 and 257 decodes to nothing.
    copy.train(corpus.path(), 1, false);
    EXPECT_EQ(copy.merges().size(), 2u);
    EXPECT_EQ(source.merges().size(), 1u);
    EXPECT_EQ(source.encode("the"), (std::vector<TokenId>{256, 101}));
    EXPECT_EQ(copy.encode("the"), std::vector<TokenId>{257});
    EXPECT_EQ(source.decode({257}), ByteString{});
}

TEST(RoundTrip, DecodeOfEncodeGivesTheBytesBack) {
    BytePairEncoder encoder;
    CorpusFile corpus("the cat sat on the mat, the end. h\xc3\xa9llo w\xc3\xb6rld");
    encoder.train(corpus.path(), 20, false);
    // Covers a NUL inside the text, bytes that are not valid UTF-8 and the empty text. The 8
    // counts bytes, not letters: the accented letter takes two.
    for (std::string text : {std::string("the cathedral"), std::string("h\xc3\xa9llo\0x", 8),
                             std::string("\xff\xfe\x80"), std::string()}) {
        const ByteString bytes = encoder.decode(encoder.encode(text));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    }
}

}  // namespace
}  // namespace Tokfen
