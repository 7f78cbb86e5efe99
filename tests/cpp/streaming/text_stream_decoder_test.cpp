#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/concurrency/shared_tokenizer.hpp"
#include "tokenizer/streaming/text_stream_decoder.hpp"
#include "tokenizer/streaming/utf8_stream.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

using namespace std::literals;

ByteString bytes(std::string_view text) { return ByteString(text.begin(), text.end()); }

std::string view_of(std::span<const std::uint8_t> held) {
    return std::string(reinterpret_cast<const char*>(held.data()), held.size());
}

// What decoding `ids` whole and reading the bytes as Python's
// bytes.decode("utf-8", errors="replace") gives (see utf8_stream_test.cpp).
std::string whole_text(const BytePairEncoder& model, std::span<const TokenId> ids) {
    const ByteString decoded = model.decode(ids);
    Utf8Stream stream;
    std::string text;
    stream.write(decoded, text);
    stream.finish(text);
    return text;
}

// Tokens that end inside characters, long tokens (kept as parts) that do
// too, special tokens (one of them not valid UTF-8) and rules learned after
// them, so that the model's ids are not the tokens' numbers.
std::shared_ptr<const BytePairEncoder> model_cutting_characters() {
    std::vector<TokenPair> rules{
        {0xE2, 0x82},  // 256: the start of the euro sign
        {0xAC, ' '},   // 257: its end and a space
        {0xF0, 0x9F},  // 258: the start of an emoji
        {0x98, 0x80},  // 259: its end
        {0xC3, 0xA9},  // 260: "é"
    };
    // 261..265: "é" 2, 4, 8, 16, 32 times (the last kept as parts),
    // then 266: 32 of them and the start of the euro sign.
    for (TokenId k = 0; k < 5; ++k) rules.push_back({260 + k, 260 + k});
    rules.push_back({265, 256});
    BytePairEncoder model = BytePairEncoder::from_rules(rules);
    const std::vector<ByteString> special{bytes("<|end|>"), bytes("\xFF<|raw|>")};
    model.add_special_tokens(special);  // 267, 268
    WordCounts counts;
    count_text("xy xy xy", counts);
    model.train(counts, 1, false);  // x y: 269
    return std::make_shared<const BytePairEncoder>(std::move(model));
}

TEST(TextStreamDecoder, HoldsACharacterBackUntilItsLastByteComes) {
    const auto model = model_cutting_characters();
    ASSERT_EQ(model->vocab_size(), 270u);
    ASSERT_EQ(model->id_to_token(269), bytes("xy"));
    TextStreamDecoder decoder(model);
    EXPECT_EQ(decoder.step(256), "");
    EXPECT_EQ(view_of(decoder.held()), "\xE2\x82");
    EXPECT_EQ(decoder.step(257), "\xE2\x82\xAC ");
    EXPECT_EQ(decoder.step(std::vector<TokenId>{'a', 258}), "a");
    EXPECT_EQ(decoder.step(259), "\xF0\x9F\x98\x80");
    // The long token ends inside the euro sign; its end comes with 257.
    std::string accents;
    for (int k = 0; k < 32; ++k) accents += "\xC3\xA9";
    EXPECT_EQ(decoder.step(266), accents);
    EXPECT_EQ(decoder.step(257), "\xE2\x82\xAC ");
    EXPECT_TRUE(decoder.held().empty());
    EXPECT_EQ(decoder.finish(), "");
}

TEST(TextStreamDecoder, SpecialTokensGiveTheirBytesAndUnknownIdsNothing) {
    const auto model = model_cutting_characters();
    TextStreamDecoder decoder(model);
    EXPECT_EQ(decoder.step(std::vector<TokenId>{-1, 270, 1 << 30, 269}), "xy");
    EXPECT_EQ(decoder.step(267), "<|end|>");
    // A held start is broken off by the special token's first byte, as in
    // the whole text; the special token's invalid byte is replaced at once.
    EXPECT_EQ(decoder.step(258), "");
    EXPECT_EQ(decoder.step(268), "\xEF\xBF\xBD\xEF\xBF\xBD<|raw|>");
    EXPECT_EQ(decoder.step(std::vector<TokenId>{}), "");
}

TEST(TextStreamDecoder, FinishReplacesWhatIsHeldAndStartsANewText) {
    const auto model = model_cutting_characters();
    TextStreamDecoder decoder(model);
    EXPECT_EQ(decoder.step(258), "");
    EXPECT_EQ(decoder.finish(), "\xEF\xBF\xBD");
    EXPECT_EQ(decoder.finish(), "");
    // The end of the emoji now follows nothing it continues.
    EXPECT_EQ(decoder.step(259), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextStreamDecoder, EveryCutOfTheIdsIntoStepsGivesTheWholeText) {
    const auto model = model_cutting_characters();
    std::mt19937 random(17);
    const auto random_id = [&]() -> TokenId {
        const unsigned kind = random() % 10;
        if (kind < 4) return static_cast<TokenId>(random() % 256);
        if (kind < 9) return static_cast<TokenId>(256 + random() % 14);  // learned and special tokens
        return random() % 2 ? -3 : 4000;
    };
    for (int round = 0; round < 60; ++round) {
        std::vector<TokenId> ids(random() % 11);
        for (TokenId& id : ids) id = random_id();
        const std::string expected = whole_text(*model, ids);
        const unsigned long cut_total = ids.empty() ? 1 : 1ul << (ids.size() - 1);
        for (unsigned long cuts = 0; cuts < cut_total; ++cuts) {
            TextStreamDecoder decoder(model);
            std::string text;
            std::size_t start = 0;
            for (std::size_t k = 0; k < ids.size(); ++k) {
                if (k + 1 == ids.size() || ((cuts >> k) & 1)) {
                    text += decoder.step(std::span(ids).subspan(start, k + 1 - start));
                    start = k + 1;
                }
            }
            text += decoder.finish();
            ASSERT_EQ(text, expected) << "round " << round << ", cuts " << cuts;
        }
    }
}

TEST(TextStreamDecoder, KeepsTheModelItWasMadeWith) {
    WordCounts counts;
    count_text("ab ab ab cd cd", counts);
    BytePairEncoder first;
    first.train(counts, 1, false);  // a b: 256
    SharedTokenizer shared(std::move(first));
    TextStreamDecoder decoder(shared.snapshot());
    shared.update([&](BytePairEncoder& next) { next.train(counts, 1, false); });  // c d: 257
    ASSERT_EQ(shared.snapshot()->vocab_size(), 258u);
    EXPECT_EQ(decoder.step(std::vector<TokenId>{256, 257}), "ab");
    EXPECT_EQ(decoder.model().vocab_size(), 257u);
}

}  // namespace
}  // namespace Tokfen
