#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/support/error_kind.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/words/word_splitter.hpp"

namespace Tokfen {
namespace {

ByteString bytes(std::string_view text) { return ByteString(text.begin(), text.end()); }

BytePairEncoder trained_on(std::string_view text, std::int32_t cycles, BytePairEncoder encoder = {}) {
    WordCounts counts;
    count_text(text, counts);
    encoder.train(counts, cycles, false);
    return encoder;
}

TEST(SpecialTokens, TakeTheNextIdsAndKeepThemWhenAddedAgain) {
    BytePairEncoder encoder = trained_on("aaa bbb aaa bbb", 2);
    const std::vector<ByteString> first = {bytes("<|end|>"), bytes("<|pad|>")};
    encoder.add_special_tokens(first);
    const std::vector<ByteString> again = {bytes("<|pad|>"), bytes("<|x|>")};
    encoder.add_special_tokens(again);
    ASSERT_EQ(encoder.special_tokens().size(), 3u);
    EXPECT_EQ(encoder.special_tokens()[0].id, 258);
    EXPECT_EQ(encoder.special_tokens()[1].id, 259);
    EXPECT_EQ(encoder.special_tokens()[2].id, 260);
    EXPECT_EQ(encoder.vocab_size(), 261u);
    EXPECT_EQ(encoder.token_to_id(bytes("<|pad|>")), 259);
    EXPECT_EQ(encoder.id_to_token(260), bytes("<|x|>"));
    EXPECT_EQ(encoder.id_to_token(261), std::nullopt);
}

TEST(SpecialTokens, RefuseEmptyTokensAndLearnedBytesAddingNone) {
    BytePairEncoder encoder = trained_on("aaa aaa", 1);  // learns "aa"
    const std::vector<std::vector<ByteString>> refused = {
        {bytes("<|ok|>"), bytes("")},
        {bytes("<|ok|>"), bytes("aa")},
        {bytes("a")},  // a byte is a learned token too
    };
    for (const auto& tokens : refused) {
        EXPECT_EQ(error_kind_of([&] { encoder.add_special_tokens(tokens); }), ErrorKind::invalid_argument);
        EXPECT_TRUE(encoder.special_tokens().empty());
    }
}

TEST(SpecialTokens, LaterRulesTakeTheIdsAfterThemAndEveryIdKeepsItsMeaning) {
    BytePairEncoder encoder = trained_on("ab ab ab cd cd", 1);  // a b -> 256
    const std::vector<ByteString> special = {bytes("<|s|>")};
    encoder.add_special_tokens(special);  // 257
    const std::vector<TokenId> before = encoder.encode("ab cd");
    encoder = trained_on("cd cd cd", 1, encoder);  // c d -> 258
    EXPECT_EQ(encoder.vocab_size(), 259u);
    EXPECT_EQ(encoder.token_to_id(bytes("cd")), 258);
    EXPECT_EQ(encoder.token_to_id(bytes("ab")), 256);
    EXPECT_EQ(encoder.id_to_token(258), bytes("cd"));
    EXPECT_EQ(before, (std::vector<TokenId>{256, ' ', 'c', 'd'}));
    EXPECT_EQ(encoder.encode("ab cd"), (std::vector<TokenId>{256, ' ', 258}));
    EXPECT_EQ(encoder.decode(std::vector<TokenId>{258, 257, 256}), bytes("cd<|s|>ab"));
    EXPECT_EQ(encoder.length_of_id(258), 2u);
    EXPECT_EQ(encoder.length_of_id(257), 0u);

    // Saved and read back, with the same ids.
    const BytePairEncoder loaded = BytePairEncoder::from_model_bytes(encoder.model_bytes(), "saved");
    EXPECT_EQ(loaded.model_bytes(), encoder.model_bytes());
    EXPECT_EQ(loaded.encode("ab cd"), encoder.encode("ab cd"));
    EXPECT_EQ(loaded.token_to_id(bytes("<|s|>")), 257);
}

TEST(SpecialTokens, EncodeAsTheirIdsOnlyWhereAllowed) {
    BytePairEncoder encoder = trained_on("ab ab ab", 1);
    const std::vector<ByteString> special = {bytes("<|a|>"), bytes("<|a|>b"), bytes("|>")};
    encoder.add_special_tokens(special);  // 257, 258, 259
    const std::string text = "ab<|a|>b<|a|>";
    SpecialTokenPolicy all;
    all.allow_all = true;
    // The longest of two tokens starting at one place wins; then the next.
    EXPECT_EQ(encoder.encode(text, all), (std::vector<TokenId>{256, 258, 257}));
    SpecialTokenPolicy only_short;
    only_short.allowed = {bytes("<|a|>")};
    EXPECT_EQ(encoder.encode(text, only_short), (std::vector<TokenId>{256, 257, 'b', 257}));
    // Special text is ordinary text unless allowed.
    EXPECT_EQ(encoder.encode(text, SpecialTokenPolicy{}), encoder.encode(text));

    SpecialTokenPolicy refuse_all;
    refuse_all.disallow_all = true;
    try {
        encoder.encode(text, refuse_all);
        FAIL() << "a disallowed special token was encoded";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::invalid_argument);
        EXPECT_NE(error.message().find("'<|a|>b' at byte 2"), std::string::npos) << error.message();
    }
    SpecialTokenPolicy allow_one_refuse_rest = only_short;
    allow_one_refuse_rest.disallow_all = true;
    EXPECT_EQ(error_kind_of([&] { encoder.encode(text, allow_one_refuse_rest); }), ErrorKind::invalid_argument);
}

TEST(SpecialTokens, DisallowedTextIsRefusedWhateverItIsAsTiktokenRefusesIt) {
    BytePairEncoder encoder = trained_on("ab ab ab", 1);
    const std::vector<ByteString> special = {bytes("<|a|>")};
    encoder.add_special_tokens(special);  // 257
    const auto refusal = [&](std::string_view text, const SpecialTokenPolicy& policy) -> std::string {
        try {
            encoder.encode(text, policy);
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_argument);
            return error.message();
        }
        return "encoded";
    };
    SpecialTokenPolicy not_special;
    not_special.disallowed = {bytes("ell")};
    EXPECT_EQ(refusal("hello", not_special).find("the text holds the disallowed text 'ell' at byte 1;"), 0u);
    EXPECT_EQ(refusal("help", not_special), "encoded");
    SpecialTokenPolicy both;
    both.allowed = {bytes("<|a|>")};
    both.disallowed = {bytes("<|a|>")};
    EXPECT_NE(refusal("ab<|a|>", both).find("'<|a|>' at byte 2, which is disallowed, and a disallowed token is refused "
                                            "even when allowed"),
              std::string::npos);
    EXPECT_EQ(encoder.encode("ab", both), (std::vector<TokenId>{256}));
    SpecialTokenPolicy empty;
    empty.disallowed = {ByteString{}};
    EXPECT_NE(refusal("", empty).find("empty string"), std::string::npos);
}

TEST(SplitRules, CanOnlyChangeOnAModelWithoutRulesOrSpecialTokens) {
    BytePairEncoder encoder;
    encoder.use_split_rule({WordRule::gpt2, {}});
    encoder.use_split_rule({WordRule::delimiters, {}});
    encoder = trained_on("aa aa", 1, encoder);
    encoder.use_split_rule({WordRule::delimiters, {}});  // its own: accepted
    EXPECT_EQ(error_kind_of([&] { encoder.use_split_rule({WordRule::gpt2, {}}); }), ErrorKind::invalid_argument);
    EXPECT_EQ(encoder.split_rule(), (SplitRule{WordRule::delimiters, {}}));
}

}  // namespace
}  // namespace Tokfen
