// Token starts are checked against the tokens' own bytes, and character
// starts against a plain count of the characters before each byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/cpp/support/available_rules.hpp"
#include "tests/cpp/support/error_kind.hpp"
#include "tests/cpp/support/random_bytes.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/encoding/offsets.hpp"
#include "tokenizer/splitting/text_splitter.hpp"

namespace Tokfen {
namespace {

const std::string multilingual =
    "The cat sat on the mat. caf\xc3\xa9 na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e "
    "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80\xf0\x9f\x98\x80 the end.\n";

BytePairEncoder trained_on(std::string_view text, std::int32_t cycles, const SplitRule& rule = {}) {
    BytePairEncoder encoder;
    if (rule.splits_when_encoding()) encoder.use_split_rule(rule);
    WordCounts counts;
    TextSplitter(rule).count(text, counts);
    encoder.train(counts, cycles, false);
    return encoder;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
}

// Each start must be where the id's own bytes are found in the text, and the
// ids must cover it to the end.
void expect_starts_hold_the_tokens(const BytePairEncoder& encoder, std::string_view text,
                                   const std::vector<TokenId>& ids, const std::vector<std::int64_t>& starts) {
    ASSERT_EQ(starts.size(), ids.size());
    std::size_t at = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        ASSERT_EQ(starts[k], static_cast<std::int64_t>(at)) << "id " << k;
        const ByteString token = *encoder.id_to_token(ids[k]);
        ASSERT_EQ(text.substr(at, token.size()), std::string(token.begin(), token.end())) << "id " << k;
        at += token.size();
    }
    EXPECT_EQ(at, text.size());
}

// The index of the character holding each byte, counted plainly: every byte
// but a continuation byte begins a character.
std::vector<std::int64_t> characters_of_bytes(std::string_view text, const std::vector<std::int64_t>& byte_offsets) {
    std::vector<std::int64_t> characters;
    for (const std::int64_t offset : byte_offsets) {
        std::int64_t begun = 0;
        for (std::int64_t k = 0; k < offset; ++k) {
            begun += (static_cast<std::uint8_t>(text[static_cast<std::size_t>(k)]) & 0xC0) != 0x80;
        }
        const bool inside = static_cast<std::size_t>(offset) < text.size() &&
                            (static_cast<std::uint8_t>(text[static_cast<std::size_t>(offset)]) & 0xC0) == 0x80;
        characters.push_back(inside ? begun - 1 : begun);
    }
    return characters;
}

// Valid UTF-8: ASCII runs of every length (so that the 8-byte steps meet
// every alignment) between characters of two, three and four bytes.
std::string random_utf8(std::size_t characters, std::mt19937& random) {
    std::string text;
    while (characters-- > 0) {
        const std::size_t ascii_run = random() % 3 == 0 ? random() % 40 : 0;
        for (std::size_t k = 0; k < ascii_run; ++k) text += static_cast<char>(' ' + random() % 95);
        const char32_t c = std::vector<char32_t>{0xE9, 0x3B1, 0x65E5, 0xAC00, 0x1F600, 0x10FFFF}[random() % 6];
        if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

std::vector<std::int64_t> every_offset(std::string_view text) {
    std::vector<std::int64_t> offsets;
    for (std::size_t k = 0; k <= text.size(); ++k) offsets.push_back(static_cast<std::int64_t>(k));
    return offsets;
}

// Enough distinct words for a few hundred rules.
std::string training_text() {
    std::mt19937 random(3);
    return repeated(multilingual, 20) + random_utf8(3000, random);
}

TEST(ByteStarts, AreWhereEachTokensBytesLieForShortAndLongTexts) {
    // vocab_size / 16 ids decide between looking ids up one by one and a
    // table of every id: the texts fall on both sides.
    std::mt19937 random(5);
    const BytePairEncoder encoder = trained_on(training_text(), 300);
    ASSERT_GT(encoder.merges().size(), 100u);
    for (const std::string& text : {std::string(), std::string("the"), multilingual, repeated(multilingual, 30),
                                    random_bytes(3000, random), random_utf8(2000, random)}) {
        const std::vector<TokenId> ids = encoder.encode(text);
        expect_starts_hold_the_tokens(encoder, text, ids, byte_starts(encoder, ids));
    }
}

TEST(ByteStarts, CountSpecialTokensTextAndIdsPastThem) {
    // Special tokens added between two trainings: the later rules' ids come
    // after theirs, so model ids and the vocabulary's numbers differ.
    BytePairEncoder encoder = trained_on(training_text(), 60);
    const std::vector<ByteString> special{ByteString{'<', '|', 'e', 'n', 'd', '|', '>'}, ByteString{'<', 'x', '>'}};
    encoder.add_special_tokens(special);
    WordCounts counts;
    TextSplitter(SplitRule{}).count(training_text(), counts);
    encoder.train(counts, 60, false);
    ASSERT_NE(encoder.id_of_token(static_cast<TokenId>(encoder.vocabulary().size() - 1)),
              static_cast<TokenId>(encoder.vocabulary().size() - 1));
    SpecialTokenPolicy all;
    all.allow_all = true;
    for (const std::string& text : std::vector<std::string>{"<|end|>", "the<x>cat<|end|>",
                                                            "<x><x>" + multilingual + "<|end|>",
                                                            repeated("<|end|>" + multilingual + "<x>", 20)}) {
        const std::vector<TokenId> ids = encoder.encode(text, all);
        expect_starts_hold_the_tokens(encoder, text, ids, byte_starts(encoder, ids));
    }
}

TEST(ByteStarts, RefuseIdsTheModelDoesNotHave) {
    const BytePairEncoder encoder = trained_on(repeated(multilingual, 5), 20);
    const auto past_end = static_cast<TokenId>(encoder.vocab_size());
    std::vector<TokenId> long_list(encoder.vocab_size(), 'a');  // long enough for the table of every id
    for (const std::vector<TokenId>& ids : {std::vector<TokenId>{-1}, std::vector<TokenId>{'a', past_end},
                                            std::vector<TokenId>{1 << 30}}) {
        EXPECT_EQ(error_kind_of([&] { byte_starts(encoder, ids); }), ErrorKind::invalid_argument);
        std::vector<TokenId> long_ids = long_list;
        long_ids.insert(long_ids.end(), ids.begin(), ids.end());
        EXPECT_EQ(error_kind_of([&] { byte_starts(encoder, long_ids); }), ErrorKind::invalid_argument);
    }
}

TEST(CharacterStarts, CountTheCharactersBeforeEachByte) {
    struct Case {
        std::string text;
        std::vector<std::int64_t> bytes;
        std::vector<std::int64_t> characters;
    };
    const Case cases[] = {
        {"", {0}, {0}},
        {"plain ascii text", {0, 5, 6, 16}, {0, 5, 6, 16}},
        {"caf\xc3\xa9!", {0, 3, 4, 5, 6}, {0, 3, 3, 4, 5}},
        // 日 is bytes 0-2, 本 3-5: a start on any of a character's bytes is its own.
        {"\xe6\x97\xa5\xe6\x9c\xac", {0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 1, 1, 2}},
        {"\xf0\x9f\x98\x80x", {0, 3, 4}, {0, 0, 1}},
        {"abcdefghijklmnop\xc3\xa9qrstuvwxyz0123456789", {0, 16, 17, 18, 38}, {0, 16, 16, 17, 37}},
        // Not UTF-8: a continuation byte with nothing before it is still character 0.
        {"\x80\x80" "a", {0, 1, 2}, {0, 0, 0}},
    };
    for (const Case& each : cases) {
        std::vector<std::int64_t> starts = each.bytes;
        to_character_starts(each.text, starts);
        EXPECT_EQ(starts, each.characters) << each.text;
    }
}

TEST(CharacterStarts, AgreeWithAPlainCountOnRandomText) {
    std::mt19937 random(17);
    for (int round = 0; round < 20; ++round) {
        const std::string text = random_utf8(1 + random() % 300, random);
        std::vector<std::int64_t> starts = every_offset(text);
        const std::vector<std::int64_t> expected = characters_of_bytes(text, starts);
        to_character_starts(text, starts);
        ASSERT_EQ(starts, expected) << round;
        // Sparse starts skip over long stretches, ASCII and not.
        std::vector<std::int64_t> some;
        for (std::size_t k = 0; k <= text.size(); k += 1 + random() % 50) some.push_back(static_cast<std::int64_t>(k));
        const std::vector<std::int64_t> expected_some = characters_of_bytes(text, some);
        to_character_starts(text, some);
        ASSERT_EQ(some, expected_some) << round;
    }
}

TEST(EncodeWithOffsets, GivesEncodesIdsAndTheirStartsInEitherUnit) {
    std::mt19937 random(23);
    const std::string training = training_text();
    std::vector<BytePairEncoder> encoders;
    encoders.push_back(trained_on(training, 200));
    for (const WordRule rule : {WordRule::o200k, WordRule::unicode}) {
        if (!rule_available(rule)) continue;
        encoders.push_back(trained_on(training, 200, SplitRule{rule, {}}));
    }
    for (const BytePairEncoder& encoder : encoders) {
        for (const std::string& text : {std::string(), multilingual, random_utf8(500, random)}) {
            const std::vector<TokenId> ids = encoder.encode(text);
            const EncodingWithOffsets in_bytes =
                encode_with_offsets(encoder, text, SpecialTokenPolicy{}, OffsetUnit::bytes);
            ASSERT_EQ(in_bytes.ids, ids);
            expect_starts_hold_the_tokens(encoder, text, ids, in_bytes.starts);
            const EncodingWithOffsets in_characters =
                encode_with_offsets(encoder, text, SpecialTokenPolicy{}, OffsetUnit::characters);
            ASSERT_EQ(in_characters.ids, ids);
            EXPECT_EQ(in_characters.starts, characters_of_bytes(text, in_bytes.starts));
        }
    }
}

TEST(EncodeWithOffsets, ATokenBegunInsideACharacterStartsAtThatCharacter) {
    // One rule joins the last byte of 日 to the first of 本.
    const TokenPair rules[] = {{0xA5, 0xE6}};
    const BytePairEncoder encoder = BytePairEncoder::from_rules(rules);
    const std::string text = "a\xe6\x97\xa5\xe6\x9c\xac";  // a日本
    const EncodingWithOffsets result = encode_with_offsets(encoder, text, SpecialTokenPolicy{}, OffsetUnit::characters);
    EXPECT_EQ(result.ids, (std::vector<TokenId>{'a', 0xE6, 0x97, 256, 0x9C, 0xAC}));
    EXPECT_EQ(result.starts, (std::vector<std::int64_t>{0, 1, 1, 1, 2, 2}));
}

TEST(EncodeWithOffsets, RefusesADisallowedSpecialToken) {
    BytePairEncoder encoder;
    const std::vector<ByteString> special{ByteString{'<', 's', '>'}};
    encoder.add_special_tokens(special);
    SpecialTokenPolicy none_allowed;
    none_allowed.disallow_all = true;
    EXPECT_EQ(error_kind_of([&] { encode_with_offsets(encoder, "a<s>", none_allowed, OffsetUnit::bytes); }),
              ErrorKind::invalid_argument);
}

}  // namespace
}  // namespace Tokfen
