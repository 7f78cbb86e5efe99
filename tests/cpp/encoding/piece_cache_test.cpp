#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tokenizer/encoding/piece_cache.hpp"
#include "tokenizer/encoding/piece_key.hpp"
#include "tokenizer/hashing/keyed_hash.hpp"

namespace Tokfen {
namespace {

std::vector<TokenId> found(const PieceCache& cache, const std::string& piece) {
    const PieceCache::Found hit = cache.find(piece_key(piece, process_hash_key()), piece.data());
    if (hit.tokens == nullptr) return {-1};
    return {hit.tokens, hit.tokens + hit.size};
}

void put(PieceCache& cache, const std::string& piece, const std::vector<TokenId>& ids) {
    cache.insert(piece_key(piece, process_hash_key()), piece.data(), ids.data(), ids.size());
}

// The cache starts over at its count of pieces, and before the copies of
// long pieces' bytes and ids would pass its data bound; what comes after
// is found, and pieces that share their first sixteen bytes stay apart.
TEST(PieceCache, StartsOverAtEitherBound) {
    const std::string head(16, 'h');
    const std::vector<TokenId> many_ids(100, 7);  // 400 bytes
    {
        PieceCache cache(1000, 1000, process_hash_key());  // a piece of 100 bytes and 100 ids: 500
        put(cache, head + std::string(84, 'a'), many_ids);
        EXPECT_EQ(found(cache, head + std::string(84, 'a')), many_ids);
        EXPECT_EQ(found(cache, head + std::string(84, 'b')), std::vector<TokenId>{-1});
        put(cache, head + std::string(84, 'b'), many_ids);
        EXPECT_EQ(found(cache, head + std::string(84, 'a')), many_ids);  // 1000: still within
        put(cache, head + std::string(84, 'c'), {1, 2});
        EXPECT_EQ(found(cache, head + std::string(84, 'a')), std::vector<TokenId>{-1});
        EXPECT_EQ(found(cache, head + std::string(84, 'b')), std::vector<TokenId>{-1});
        EXPECT_EQ(found(cache, head + std::string(84, 'c')), (std::vector<TokenId>{1, 2}));
    }
    {
        PieceCache cache(2, 1 << 20, process_hash_key());
        put(cache, head + "one", {1});
        put(cache, head + "two", {2});
        put(cache, head + "three", {3});
        EXPECT_EQ(found(cache, head + "one"), std::vector<TokenId>{-1});
        EXPECT_EQ(found(cache, head + "three"), std::vector<TokenId>{3});
    }
}

}  // namespace
}  // namespace Tokfen
