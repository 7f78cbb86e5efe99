#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/streaming/stream_decoding.hpp"

namespace Tokfen {
namespace {

// Rule k joins token 255 + k with itself: token 256 + k holds 2^(k + 1)
// bytes, up to 4096 here, far beyond the smallest pieces. A few ordinary
// rules (with flat tokens of every short length) are mixed in.
BytePairEncoder doubling_model() {
    std::vector<TokenPair> rules{{'a', 'a'}};
    for (TokenId k = 1; k < 12; ++k) rules.push_back({255 + k, 255 + k});
    rules.push_back({'x', 'y'});
    for (TokenId k = 0; k < 40; ++k) rules.push_back({static_cast<TokenId>(rules.size() + 255), 'z'});
    rules.push_back({'b', 256 + 11});  // a long token that is not a plain doubling
    return BytePairEncoder::from_rules(rules);
}

struct Decoded {
    ByteString bytes;
    std::size_t largest_piece = 0;
    bool empty_piece = false;
};

Decoded decoded_in_pieces(const Vocabulary& vocabulary, std::span<const TokenId> ids, std::size_t chunk_size) {
    Decoded result;
    decode_stream(
        vocabulary, ids,
        [&](std::span<const std::uint8_t> piece) {
            result.bytes.insert(result.bytes.end(), piece.begin(), piece.end());
            result.largest_piece = std::max(result.largest_piece, piece.size());
            result.empty_piece |= piece.empty();
        },
        Cancellation::none(), chunk_size);
    return result;
}

TEST(DecodeStream, GivesTheBytesOfDecodeInPiecesOfAtMostTheChunkSize) {
    const BytePairEncoder encoder = doubling_model();
    const auto size = static_cast<TokenId>(encoder.vocabulary().size());
    std::mt19937 random(5);
    std::vector<std::vector<TokenId>> cases{{}, {-1, size, 99999}, {size - 1}, {'q'}};
    for (int n = 0; n < 30; ++n) {
        std::vector<TokenId> ids(random() % 60);
        for (TokenId& id : ids) {
            // Mostly short tokens, some long ones and some unknown ids.
            const unsigned kind = random() % 10;
            id = kind < 6   ? static_cast<TokenId>(random() % 256)
                 : kind < 9 ? static_cast<TokenId>(256 + random() % (size - 256))
                            : (random() % 2 ? -5 : size + 3);
        }
        cases.push_back(ids);
    }
    for (const std::vector<TokenId>& ids : cases) {
        const ByteString whole = encoder.decode(ids);
        for (std::size_t chunk_size : {1, 2, 3, 15, 16, 17, 31, 32, 33, 100, 4095, 4096, 4097, 1 << 20}) {
            const Decoded pieces = decoded_in_pieces(encoder.vocabulary(), ids, chunk_size);
            ASSERT_EQ(pieces.bytes, whole) << "chunk size " << chunk_size;
            ASSERT_LE(pieces.largest_piece, chunk_size);
            ASSERT_FALSE(pieces.empty_piece);
        }
    }
}

TEST(DecodeStream, StopsInsideALongToken) {
    // One token of 2^20 bytes, in pieces of 1 KB: the stop requested after
    // the first piece is honoured at the next one, not at the token's end.
    std::vector<TokenPair> rules{{'a', 'a'}};
    for (TokenId k = 1; k < 20; ++k) rules.push_back({255 + k, 255 + k});
    const BytePairEncoder encoder = BytePairEncoder::from_rules(rules);
    const TokenId longest = static_cast<TokenId>(encoder.vocabulary().size() - 1);
    ASSERT_EQ(encoder.vocabulary().length_of(longest), 1u << 20);

    Cancellation cancel;
    std::size_t written = 0;
    const std::vector<TokenId> ids{longest};
    EXPECT_THROW(decode_stream(
                     encoder.vocabulary(), ids,
                     [&](std::span<const std::uint8_t> piece) {
                         written += piece.size();
                         cancel.request_stop();
                     },
                     cancel, 1024),
                 Cancelled);
    EXPECT_EQ(written, 1024u);
}

}  // namespace
}  // namespace Tokfen
