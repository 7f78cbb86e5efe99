#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/encoding/piece_key.hpp"
#include "tokenizer/encoding/single_token_pieces.hpp"
#include "tokenizer/hashing/keyed_hash.hpp"
#include "tokenizer/vocabulary/vocabulary.hpp"

namespace Tokfen {
namespace {

TokenId find_in(const SingleTokenPieces& table, const std::string& bytes) {
    return table.find(piece_key(bytes, process_hash_key()), bytes.data());
}

// Distinct tokens of 3 to 45 bytes, many of the same length and sharing
// their first bytes, so that probes meet tokens that differ late.
std::vector<std::string> many_tokens(std::size_t count) {
    std::vector<std::string> tokens;
    for (std::size_t k = 0; tokens.size() < count; ++k) {
        std::string token(1 + k % 40, 'a');
        for (std::size_t at = 0, value = k; value > 0; value /= 7) token[at++ % token.size()] = char('a' + value % 7);
        token.back() = char('0' + k % 10);
        tokens.push_back(std::to_string(k) + "/" + token);
    }
    return tokens;
}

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
    EXPECT_EQ(find_in(table, "ab"), 256);
    EXPECT_EQ(find_in(table, long_token), 258);
    EXPECT_EQ(find_in(table, long_token.substr(1) + "y"), -1);  // same start, different end
    EXPECT_EQ(find_in(table, "abc"), -1);
    table.drop_from(257);
    EXPECT_EQ(find_in(table, "ab"), 256);
    EXPECT_EQ(find_in(table, "bc"), -1);
    EXPECT_EQ(find_in(table, long_token), -1);
    table.add("bd", 257);
    EXPECT_EQ(find_in(table, "bd"), 257);
}

TEST(SingleTokenPieces, TellApartTokensThatDifferInOneByteAnywhere) {
    // A slot keeps only bits of the hash and where the bytes are: every
    // byte of a token, whatever its length, must take part in a match.
    SingleTokenPieces table;
    EXPECT_EQ(find_in(table, "ab"), -1);  // empty table
    EXPECT_EQ(table.find(""), -1);
    const std::vector<std::size_t> lengths = {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 100, 4096};
    TokenId id = 256;
    for (const std::size_t length : lengths) {
        std::string token(length, 'q');
        for (std::size_t at = 0; at < length; ++at) token[at] = char('a' + (at * 7 + length) % 26);
        table.add(token, id++);
    }
    id = 256;
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string token(length, 'q');
        for (std::size_t at = 0; at < length; ++at) token[at] = char('a' + (at * 7 + length) % 26);
        EXPECT_EQ(table.find(token), id++);
        for (const std::size_t changed : {std::size_t{0}, length / 2, length - 1}) {
            std::string other = token;
            other[changed] = '#';
            EXPECT_EQ(table.find(other), -1) << "byte " << changed;
        }
        EXPECT_EQ(table.find(token + "a"), -1);
        EXPECT_EQ(table.find(token.substr(0, length - 1)), -1);
    }
    EXPECT_EQ(table.size(), lengths.size());
}

TEST(SingleTokenPieces, FindEveryTokenAsTheTableGrowsOrIsReserved) {
    const std::vector<std::string> tokens = many_tokens(20000);
    SingleTokenPieces grown, reserved;
    std::size_t total = 0;
    for (const std::string& token : tokens) total += token.size();
    reserved.reserve(tokens.size(), total);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        grown.add(tokens[k], static_cast<TokenId>(256 + k));
        reserved.add(tokens[k], static_cast<TokenId>(256 + k));
        // Tokens added before a growth are still found after it.
        if (k % 997 == 0) {
            ASSERT_EQ(find_in(grown, tokens[k / 2]), static_cast<TokenId>(256 + k / 2));
        }
    }
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        ASSERT_EQ(find_in(grown, tokens[k]), static_cast<TokenId>(256 + k)) << tokens[k];
        ASSERT_EQ(find_in(reserved, tokens[k]), static_cast<TokenId>(256 + k)) << tokens[k];
        ASSERT_EQ(find_in(grown, tokens[k] + "!"), -1);
    }
}

TEST(SingleTokenPieces, DroppedTokensStayGoneThroughLaterGrowth) {
    const std::vector<std::string> tokens = many_tokens(3000);
    SingleTokenPieces table;
    for (std::size_t k = 0; k < 1000; ++k) table.add(tokens[k], static_cast<TokenId>(256 + k));
    table.drop_from(256 + 600);
    EXPECT_EQ(table.size(), 600u);
    // The dropped ids are given again, to other bytes, and the table grows
    // past the slots the dropped tokens kept.
    for (std::size_t k = 1000; k < 3000; ++k) table.add(tokens[k], static_cast<TokenId>(256 + 600 + k - 1000));
    EXPECT_EQ(table.size(), 2600u);
    for (std::size_t k = 0; k < 3000; ++k) {
        const TokenId expected = k < 600 ? static_cast<TokenId>(256 + k)
                                 : k < 1000 ? -1
                                            : static_cast<TokenId>(256 + 600 + k - 1000);
        ASSERT_EQ(find_in(table, tokens[k]), expected) << tokens[k];
    }
}

TEST(SingleTokenPieces, RefuseAnEmptyToken) {
    SingleTokenPieces table;
    table.add("ab", 256);
    EXPECT_THROW(table.add("", 257), std::length_error);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find("ab"), 256);
    EXPECT_EQ(table.find(""), -1);
}

// A table reserved for a known number of tokens runs up to four fifths
// full, with as many slots as that takes (rarely a power of two), so probes
// wrap around its end: every token must be found, and every absent piece
// end its probe, at that load and after more tokens than were announced.
TEST(SingleTokenPieces, ATableSizedToItsTokensFindsThemAtItsLoadLimit) {
    for (const std::size_t count : {std::size_t{819}, std::size_t{1000}, std::size_t{5003}}) {
        SCOPED_TRACE(count);
        const std::vector<std::string> tokens = many_tokens(count + count / 2);
        std::size_t total = 0;
        for (std::size_t k = 0; k < count; ++k) total += tokens[k].size();
        SingleTokenPieces table;
        table.reserve(count, total);
        for (std::size_t k = 0; k < count; ++k) table.add(tokens[k], static_cast<TokenId>(256 + k));
        const std::size_t slots = table.slot_count();
        EXPECT_EQ(slots, std::max<std::size_t>(1024, count + (count + 3) / 4));
        EXPECT_LE(count * 5, slots * 4);
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(find_in(table, tokens[k]), static_cast<TokenId>(256 + k)) << tokens[k];
            ASSERT_EQ(find_in(table, tokens[k] + "!"), -1);
            ASSERT_EQ(find_in(table, "?" + tokens[k]), -1);
        }
        for (std::size_t k = count; k < tokens.size(); ++k) ASSERT_EQ(find_in(table, tokens[k]), -1) << tokens[k];
        // Past what was announced the table grows, and finds them all.
        for (std::size_t k = count; k < tokens.size(); ++k) table.add(tokens[k], static_cast<TokenId>(256 + k));
        EXPECT_GT(table.slot_count(), slots);
        for (std::size_t k = 0; k < tokens.size(); ++k) ASSERT_EQ(find_in(table, tokens[k]), static_cast<TokenId>(256 + k));
    }
}

// A table over the vocabulary's bytes keeps reading the bytes it was built
// over, whatever the vocabulary (or a copy of either) does next: a change
// copies the bytes first while they are shared.
TEST(SingleTokenPieces, ATableOverTheVocabularysBytesKeepsThemThroughItsChanges) {
    Vocabulary vocabulary;
    const std::vector<std::string> tokens = {"hello", "world!", std::string(40, 'w'), "ab"};
    SingleTokenPieces table;
    table.share_bytes(vocabulary.flat_buffer());
    EXPECT_THROW(table.add("zz", 300), std::logic_error);  // its bytes are not its own
    for (const std::string& token : tokens) vocabulary.add_bytes(ByteString(token.begin(), token.end()));
    SingleTokenPieces early;  // shares the buffer from before the tokens came
    early.share_bytes(vocabulary.flat_buffer());
    for (TokenId id = 256; id < 260; ++id) {
        early.add_shared(vocabulary.flat_offset_of(id), vocabulary.length_of(id), id);
    }
    table = early;
    EXPECT_THROW(table.add_shared(vocabulary.flat_buffer().size(), 2, 300), std::length_error);  // past its bytes
    const SingleTokenPieces copy = table;
    Vocabulary changed = vocabulary;
    changed.truncate(257);
    changed.add_bytes(ByteString{'H', 'E', 'L', 'L', 'O', '?'});  // id 257 again, other bytes
    vocabulary.truncate(256);
    vocabulary.add_bytes(ByteString{'x', 'y'});
    for (const SingleTokenPieces* held : std::vector<const SingleTokenPieces*>{&table, &copy, &early}) {
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            EXPECT_EQ(find_in(*held, tokens[k]), static_cast<TokenId>(256 + k)) << tokens[k];
        }
        EXPECT_EQ(find_in(*held, "HELLO?"), -1);
        EXPECT_EQ(find_in(*held, "xy"), -1);
    }
    EXPECT_EQ(changed.bytes_of(256), (ByteString{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(changed.bytes_of(257), (ByteString{'H', 'E', 'L', 'L', 'O', '?'}));
    EXPECT_EQ(vocabulary.bytes_of(256), (ByteString{'x', 'y'}));
}

}  // namespace
}  // namespace Tokfen
