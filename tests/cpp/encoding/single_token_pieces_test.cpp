#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/encoding/piece_key.hpp"
#include "tokenizer/encoding/single_token_pieces.hpp"
#include "tokenizer/hashing/keyed_hash.hpp"

namespace Tokfen {
namespace {

TEST(SingleTokenPieces, HoldOnlyTokensWhoseBytesEncodeToThemAlone) {
    // "abc" is token 258, but an earlier rule takes "ab" first: its bytes
    // encode to two tokens, and the table must not say otherwise.
    const TokenPair rules[] = {{'a', 'b'}, {'b', 'c'}, {'a', 257}, {256, 'd'}};
    const BytePairEncoder encoder = BytePairEncoder::from_rules(rules);
    EXPECT_EQ(encoder.encode("abc"), (std::vector<TokenId>{256, 'c'}));
    EXPECT_EQ(encoder.encode("bc"), (std::vector<TokenId>{257}));
    EXPECT_EQ(encoder.encode("abd abc bc"), (std::vector<TokenId>{259, ' ', 256, 'c', ' ', 257}));

    SingleTokenPieces table;
    const std::string long_token(30, 'x');
    table.add("ab", 256);
    table.add("bc", 257);
    table.add(long_token, 258);
    const auto find = [&](const std::string& bytes) {
        return table.find(piece_key(bytes, process_hash_key()), bytes.data());
    };
    EXPECT_EQ(find("ab"), 256);
    EXPECT_EQ(find(long_token), 258);
    EXPECT_EQ(find(long_token.substr(1) + "y"), -1);  // same start, different end
    EXPECT_EQ(find("abc"), -1);
    table.drop_from(257);
    EXPECT_EQ(find("ab"), 256);
    EXPECT_EQ(find("bc"), -1);
    EXPECT_EQ(find(long_token), -1);
    table.add("bd", 257);
    EXPECT_EQ(find("bd"), 257);
}

}  // namespace
}  // namespace Tokfen
