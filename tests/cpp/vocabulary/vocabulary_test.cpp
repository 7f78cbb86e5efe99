// Tokens far longer than any text, as a crafted model makes them, are
// measured and read without being built whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/cpp/support/doubling_rules.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {
namespace {

TEST(Vocabulary, LongTokensAreWalkedWithoutBeingBuilt) {
    const BytePairEncoder encoder = BytePairEncoder::from_rules(doubling_rules(31));
    const Vocabulary& vocabulary = encoder.vocabulary();
    EXPECT_EQ(vocabulary.length_of(286), std::uint64_t{1} << 31);
    EXPECT_EQ(vocabulary.total_length(std::vector<TokenId>{286, 286, 97, -1, 9999}), (std::uint64_t{1} << 32) + 1);
    EXPECT_EQ(vocabulary.prefix_of(286, 5), ByteString(5, 'a'));
    EXPECT_EQ(vocabulary.prefix_of(97, 5), ByteString{'a'});
    EXPECT_EQ(vocabulary.prefix_of(9999, 5), ByteString{});
    // Stopping early stops the walk: a few runs of a 2 GiB token.
    int runs = 0;
    EXPECT_FALSE(vocabulary.for_each_run(286, [&](std::string_view) { return ++runs < 3; }));
    EXPECT_EQ(runs, 3);
}

TEST(Vocabulary, RunsOfATokenAreItsBytesInOrder) {
    // Tokens of mixed depth and length, long ones built from parts.
    std::vector<TokenPair> rules = {{104, 105}, {256, 33}};
    for (int k = 0; k < 12; ++k) rules.push_back({static_cast<TokenId>(256 + rules.size() - 1), k % 2 == 0 ? 257 : 98});
    const BytePairEncoder encoder = BytePairEncoder::from_rules(rules);
    for (TokenId id = 0; id < static_cast<TokenId>(encoder.vocabulary().size()); ++id) {
        ByteString walked;
        EXPECT_TRUE(encoder.vocabulary().for_each_run(id, [&](std::string_view run) {
            EXPECT_LE(run.size(), Vocabulary::flat_length);
            walked.insert(walked.end(), run.begin(), run.end());
            return true;
        }));
        EXPECT_EQ(walked, encoder.vocabulary().bytes_of(id)) << id;
        const ByteString start = encoder.vocabulary().prefix_of(id, 40);
        EXPECT_EQ(start, ByteString(walked.begin(), walked.begin() + std::min<std::size_t>(40, walked.size())));
    }
}

TEST(Vocabulary, FlatAndBuiltTokensKeepTheirBytesThroughTruncation) {
    // Tokens given whole (of any length), joined flat (up to flat_length
    // bytes) and joined from parts (longer) side by side, cut back and
    // added to again: each keeps its bytes, its first and last byte.
    Vocabulary vocabulary;
    const ByteString given(40, 'g');
    const TokenId whole = vocabulary.add_bytes(given);                    // 256: flat, longer than flat_length
    const TokenId pair = vocabulary.add_merged('a', 'b');                 // 257: "ab"
    const TokenId built = vocabulary.add_merged(whole, pair);             // 258: parts, 42 bytes
    const TokenId longer = vocabulary.add_merged(built, built);           // 259: parts, 84 bytes
    const TokenId tail = vocabulary.add_merged(pair, 'c');                // 260: "abc"
    ByteString expected_built = given;
    expected_built.insert(expected_built.end(), {'a', 'b'});
    ByteString expected_longer = expected_built;
    expected_longer.insert(expected_longer.end(), expected_built.begin(), expected_built.end());
    const auto check = [&] {
        EXPECT_EQ(vocabulary.bytes_of(whole), given);
        EXPECT_EQ(vocabulary.bytes_of(pair), (ByteString{'a', 'b'}));
        EXPECT_EQ(vocabulary.bytes_of(built), expected_built);
        EXPECT_EQ(vocabulary.bytes_of(longer), expected_longer);
        EXPECT_EQ(vocabulary.length_of(longer), 84u);
        EXPECT_EQ(vocabulary.first_byte(built), 'g');
        EXPECT_EQ(vocabulary.last_byte(built), 'b');
    };
    check();
    EXPECT_EQ(vocabulary.bytes_of(tail), (ByteString{'a', 'b', 'c'}));
    vocabulary.truncate(260);
    EXPECT_EQ(vocabulary.size(), 260u);
    EXPECT_EQ(vocabulary.bytes_of(tail), ByteString{});
    // The flat bytes cut back with the token go to the next one.
    EXPECT_EQ(vocabulary.add_merged('x', pair), 260);
    EXPECT_EQ(vocabulary.bytes_of(260), (ByteString{'x', 'a', 'b'}));
    check();
    ByteString decoded;
    vocabulary.append_bytes(std::vector<TokenId>{pair, longer, 260, whole}, decoded);
    ByteString expected{'a', 'b'};
    expected.insert(expected.end(), expected_longer.begin(), expected_longer.end());
    expected.insert(expected.end(), {'x', 'a', 'b'});
    expected.insert(expected.end(), given.begin(), given.end());
    EXPECT_EQ(decoded, expected);
}

TEST(Vocabulary, CopiesShareTheBytesUntilOneChanges) {
    Vocabulary original;
    original.add_bytes(ByteString{'o', 'n', 'e'});
    Vocabulary copy = original;
    EXPECT_EQ(copy.flat_buffer().data(), original.flat_buffer().data());
    // Cut back while shared, then added to: the original keeps its bytes.
    copy.truncate(256);
    EXPECT_EQ(original.bytes_of(256), (ByteString{'o', 'n', 'e'}));
    EXPECT_EQ(copy.add_merged('a', 'b'), 256);
    EXPECT_NE(copy.flat_buffer().data(), original.flat_buffer().data());
    EXPECT_EQ(copy.bytes_of(256), (ByteString{'a', 'b'}));
    EXPECT_EQ(original.bytes_of(256), (ByteString{'o', 'n', 'e'}));
    const std::vector<TokenId> ids = {'x', 256, 'y'};
    EXPECT_EQ(original.total_length(ids), 5u);
    ByteString decoded;
    copy.append_bytes(ids, decoded);
    EXPECT_EQ(decoded, (ByteString{'x', 'a', 'b', 'y'}));
    // Held alone again, its bytes change in place.
    const std::uint8_t* const own = copy.flat_buffer().data();
    copy.truncate(256);
    EXPECT_EQ(copy.add_merged('c', 'd'), 256);
    EXPECT_EQ(copy.flat_buffer().data(), own);
    EXPECT_EQ(copy.bytes_of(256), (ByteString{'c', 'd'}));
}

}  // namespace
}  // namespace Tokfen
