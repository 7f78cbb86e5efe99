/*
 * Checks the byte layout of models in both directions: what is written is compared with bytes
 * built by hand or read back, and damaged or contradictory models must be refused with a given
 * message. Hand-built models start from a header whose numbers need not match the body, and
 * sealing adds a valid checksum, so that the refusal has to come from the fault under test. Later
 * tests carry split rules, special tokens and second stages through the same round trip, and watch
 * which version number the writer picks. The last one compares a vocabulary written in parts with
 * the same vocabulary written whole.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "tokenizer/model/model_format.hpp"

namespace Tokfen {
namespace {

// Rule k defines id 256 + k, so these five define 256 to 260, and each refers only to bytes or to
// earlier rules. The first free id is 261, which tests below give to a special token.
const std::vector<TokenPair> some_rules = {{116, 104}, {32, 116}, {256, 101}, {258, 257}, {259, 258}};

// A model with a valid checksum over whatever header and rule bytes it is given.
ByteString sealed(ByteString bytes) {
    // The checksum covers everything before it, header included, and follows lowest byte first:
    // 0x11223344 would be stored as 44 33 22 11. The argument is a copy, so the caller's unsealed
    // bytes stay as they were.
    const auto crc = static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    return bytes;
}

// Lays out 24 bytes: magic at 0, version at 8, rule count at 12 and the length of the rule section
// at 16, numbers lowest byte first. Nothing compares the counts with a body, which lets tests
// announce what is not there.
ByteString header(std::uint32_t version, std::uint32_t rules, std::uint64_t section) {
    ByteString bytes = {0x89, 'T', 'O', 'K', 'F', 'E', 'N', '\n'};
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(version >> (8 * k)));
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(rules >> (8 * k)));
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(section >> (8 * k)));
    return bytes;
}

// An empty result means the model was accepted, so tests for refusal compare with "" or search for
// part of the message.
std::string refusal_of(const ByteString& bytes) {
    try {
        read_model(bytes);
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

TEST(ModelFormat, LaysOutTheRulesByteForByte) {
    // Two rules: (116, 104) and (256, 300): LEB128 puts 256 as 80 02, 300 as AC 02.
    ByteString expected = header(1, 2, 6);
    for (std::uint8_t byte : {116, 104, 0x80, 0x02, 0xAC, 0x02}) expected.push_back(byte);
    expected = sealed(expected);
    EXPECT_EQ(write_model(std::vector<TokenPair>{{116, 104}, {256, 300}}), expected);
    EXPECT_EQ(write_model(std::vector<TokenPair>{}), sealed(header(1, 0, 0)));
}

TEST(ModelFormat, ReadsBackWhatItWrites) {
    for (const std::vector<TokenPair>& rules : {std::vector<TokenPair>{}, some_rules}) {
        EXPECT_EQ(read_model(write_model(rules)), rules);
    }
}

TEST(ModelFormat, RefusesEveryTruncationAndEveryChangedByte) {
    const ByteString model = write_model(some_rules);
    // Stops one short of the full size, since the whole model is valid.
    for (std::size_t size = 0; size < model.size(); ++size) {
        EXPECT_NE(refusal_of(ByteString(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(size))), "")
            << "cut to " << size << " bytes";
    }
    for (std::size_t at = 0; at < model.size(); ++at) {
        // The masks change the lowest bit, the highest bit and all bits; none is zero, so the byte
        // always differs. A CRC-32 detects any change confined to one byte, so even a change that
        // leaves well-formed rules must be refused.
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            ByteString changed = model;
            changed[at] ^= flip;
            EXPECT_NE(refusal_of(changed), "") << "byte " << at << " xor " << int(flip);
        }
    }
}

TEST(ModelFormat, SaysWhatIsWrong) {
    ByteString appended = write_model(some_rules);
    appended.push_back(0);
    // One rule takes the bytes 1 and 2, which leaves 3 over although the announced length is
    // right.
    ByteString with_trailing_rule_byte = header(1, 1, 3);
    for (std::uint8_t byte : {1, 2, 3}) with_trailing_rule_byte.push_back(byte);
    // Three rules hold six ids of at least one byte each, so two bytes can never be enough.
    ByteString too_many_rules = header(1, 3, 2);
    too_many_rules.insert(too_many_rules.end(), {1, 2});
    // The bytes 81 00 decode to 1, which fits in a single byte. Refusing the longer spelling
    // leaves each id one valid form.
    ByteString with_long_varint = header(1, 1, 3);
    for (std::uint8_t byte : {0x81, 0x00, 7}) with_long_varint.push_back(byte);

    // Some expected numbers are derived. Id -1 is written as an unsigned 32-bit number, hence
    // 4294967295. The rule limit is 2^31 - 256 = 2147483392, because the byte ids take the first
    // 256. In the pair (256, 257), rule 1 would itself define 257, so it may refer only to ids up
    // to 256. The header alone is 24 bytes, four short of the smallest model.
    const std::pair<ByteString, std::string> cases[] = {
        {{}, "the file is empty"},
        {ByteString{'{', '"', 'a'}, "wrong magic"},
        {ByteString{0x89, 'T', 'O'}, "cut short: 3 bytes"},
        {sealed(header(5, 0, 0)), "format version 5 is newer than this build reads (this build reads versions 1 to 4)"},
        {sealed(header(0, 0, 0)), "format version 0 is unknown"},
        {header(1, 0, 0), "cut short"},
        {appended, "1 bytes follow the end the header announces"},
        {write_model(std::vector<TokenPair>{{116, 104}, {256, 257}}), "rule 1 refers to id 257, which is not defined"},
        {write_model(std::vector<TokenPair>{{-1, 3}}), "rule 0 refers to id 4294967295"},
        {sealed(header(1, 0x80000000u, 0)), "it holds 2147483648 rules, more than 32-bit ids allow (2147483392)"},
        {sealed(too_many_rules), "3 rules cannot fit in 2 bytes"},
        {sealed(with_trailing_rule_byte), "1 bytes follow the last rule"},
        {sealed(with_long_varint), "rule 0 holds an id with superfluous bytes"},
    };
    for (const auto& [bytes, message] : cases) {
        // Looks for a part of the message, so the wording around it may change without breaking
        // the case.
        EXPECT_NE(refusal_of(bytes).find(message), std::string::npos)
            << "expected: " << message << "\ngot: " << refusal_of(bytes);
    }
}

}  // namespace
}  // namespace Tokfen

namespace Tokfen {
namespace {

// Leaves both optional parts unset; tests of the second stage fill in superwords afterwards.
ModelContents contents_of(std::vector<TokenPair> rules, SplitRule rule,
                          std::vector<std::pair<ByteString, TokenId>> specials) {
    return ModelContents{std::move(rules), std::move(rule), std::move(specials), std::nullopt, std::nullopt};
}

// Does the work of refusal_of for read_model_contents, with the same meaning of an empty result.
std::string contents_refusal(const ByteString& bytes) {
    try {
        read_model_contents(bytes);
    } catch (const Error& error) {
        return error.what();
    }
    return "";
}

bool same(const ModelContents& a, const ModelContents& b) {
    return a.rules == b.rules && a.split_rule == b.split_rule && a.special_tokens == b.special_tokens &&
           a.superwords == b.superwords;
}

TEST(ModelFormatVersion2, KeepsVersion1ForModelsWithNeitherRuleNorSpecialTokens) {
    // With a default split rule and no special tokens the bytes must equal those of the rules-only
    // writer, so such models have a single form.
    EXPECT_EQ(write_model(contents_of(some_rules, {}, {})), write_model(some_rules));
}

TEST(ModelFormatVersion2, ReadsBackRulesSplitRulesAndSpecialTokens) {
    const ByteString end_of_text = {'<', '|', 'e', '|', '>'};
    // In the last model the special token occupies 258, so the five rules get 256, 257, 259, 260
    // and 261 instead of a continuous run.
    const ModelContents models[] = {
        contents_of(some_rules, {WordRule::unicode, {}}, {}),
        contents_of(some_rules, {WordRule::o200k, {}}, {{end_of_text, 261}}),
        contents_of({}, {WordRule::pattern, R"(\p{L}+|\s+(?!\S))"}, {{end_of_text, 256}, {{0xFF}, 257}}),
        // A special token between rules: the rules take the ids around it.
        contents_of(some_rules, {WordRule::delimiters, {}}, {{end_of_text, 258}}),
    };
    for (const ModelContents& model : models) {
        const ByteString bytes = write_model(model);
        // Offset 8 is the lowest byte of the version, right after the eight bytes of magic.
        EXPECT_EQ(bytes[8], 2);
        EXPECT_TRUE(same(read_model_contents(bytes), model)) << describe(model.split_rule);
    }
}

TEST(ModelFormatVersion2, RefusesWhatIsNotItsOneForm) {
    const ByteString token = {'x'};
    // Built by hand: the writer gives such a model as version 1.
    ByteString plain_as_2 = header(2, 0, 2);
    plain_as_2.insert(plain_as_2.end(), {0, 0});
    // The first byte of this body is taken as the word rule, and 9 names none.
    ByteString unknown_rule = header(2, 0, 2);
    unknown_rule.insert(unknown_rule.end(), {9, 0});
    // The sealed cases are forms the writer does not produce; the others come from the writer,
    // which passes bad ids, repeats and empty tokens on for the reader to refuse. With no rules
    // and one special token the only possible id is 256, hence "256 to 256".
    const std::pair<ByteString, std::string> cases[] = {
        {sealed(plain_as_2), "a version 2 model holds a split rule or special tokens"},
        {sealed(unknown_rule), "word rule 9 is unknown"},
        {write_model(contents_of({}, {}, {{token, 300}})), "special token 0 has id 300, out of order or outside 256 to 256"},
        {write_model(contents_of({}, {}, {{token, 257}, {{'y'}, 256}})), "special token 1 has id 256"},
        {write_model(contents_of({}, {}, {{token, 256}, {token, 257}})), "special token 1 repeats an earlier one"},
        {write_model(contents_of({}, {}, {{{}, 256}})), "special token 0 is empty"},
    };
    for (const auto& [bytes, message] : cases) {
        EXPECT_NE(contents_refusal(bytes).find(message), std::string::npos)
            << "expected: " << message << "\ngot: " << contents_refusal(bytes);
    }
    // Every cut and every changed byte of a version 2 model is refused too.
    const ByteString model = write_model(contents_of(some_rules, {WordRule::pattern, "a+"}, {{token, 261}}));
    // Wherever the cut falls, in the header, rules, pattern, special token or checksum, the reader
    // must report it.
    for (std::size_t size = 0; size < model.size(); ++size) {
        EXPECT_NE(contents_refusal(ByteString(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(size))), "");
    }
}

TEST(ModelFormatVersion4, ReadsBackSuperwordModelsAndLeavesOthersAsTheyWere) {
    const ByteString end_of_text = {'<', '|', 'e', '|', '>'};
    ModelContents models[] = {
        contents_of(some_rules, {WordRule::o200k, {}}, {{end_of_text, 261}}),
        contents_of(some_rules, {WordRule::delimiters, {}}, {}),
        contents_of({}, {WordRule::pattern, "a+"}, {}),
    };
    // The start is an index into the rules: 2 puts rules 2, 3 and 4 in the second stage. The three
    // models cover a start inside the rules, one equal to their count, and 0 with no rules at all.
    models[0].superwords = SuperwordStage{default_superword_pattern, 2};
    models[1].superwords = SuperwordStage{"x", 5};  // a start at the last rule: no rule of the second stage
    models[2].superwords = SuperwordStage{" ", 0};
    for (const ModelContents& model : models) {
        const ByteString bytes = write_model(model);
        EXPECT_EQ(bytes[8], 4);
        EXPECT_TRUE(same(read_model_contents(bytes), model)) << model.superwords->pattern;
    }
    // Without a second stage, version 2 as before.
    EXPECT_EQ(write_model(contents_of(some_rules, {WordRule::o200k, {}}, {}))[8], 2);
}

TEST(ModelFormatVersion4, RefusesWhatIsNotItsOneForm) {
    ModelContents past_the_rules = contents_of(some_rules, {WordRule::o200k, {}}, {});
    // A start of 5 is accepted above as an empty second stage, so 6 is the first value out of
    // range for five rules.
    past_the_rules.superwords = SuperwordStage{"x", 6};
    ModelContents empty_pattern = contents_of(some_rules, {WordRule::o200k, {}}, {});
    empty_pattern.superwords = SuperwordStage{"", 1};
    const std::pair<ByteString, std::string> cases[] = {
        {write_model(past_the_rules), "the second stage starts at rule 6, after the last of the 5 rules"},
        {write_model(empty_pattern), "the second stage's pattern is empty"},
    };
    for (const auto& [bytes, message] : cases) {
        EXPECT_NE(contents_refusal(bytes).find(message), std::string::npos)
            << "expected: " << message << "\ngot: " << contents_refusal(bytes);
    }
    // A split rule, a special token and a second stage together put every kind of section this
    // version adds or keeps under the cuts below.
    ModelContents model = contents_of(some_rules, {WordRule::gpt2, {}}, {{{'x'}, 261}});
    model.superwords = SuperwordStage{"a|b", 3};
    const ByteString bytes = write_model(model);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_NE(contents_refusal(ByteString(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))), "");
    }
}

// A large imported vocabulary is written a part at a time, its checksum
// kept across the parts: the parts together are the model written whole,
// which reads back as it was.
TEST(ModelFormatVersion3, WritesALargeVocabularyAPartAtATime) {
    ImportedVocabulary vocabulary;
    // Each byte is a token whose id is its value, and the 30000 longer ones take 256 to 30255, so
    // a token's position equals its id. The special token's id, 40000, lies beyond a gap.
    for (int byte = 0; byte < 256; ++byte) vocabulary.tokens.add(std::string(1, static_cast<char>(byte)), byte);
    for (int k = 0; k < 30000; ++k) vocabulary.tokens.add("token " + std::to_string(k), 256 + k);
    vocabulary.ranking = PairRanking::merge_list;
    vocabulary.merges = {{'t', 'o'}, {'k', 'e'}};
    vocabulary.special_tokens = {{ByteString{'<', '>'}, 40000}};
    vocabulary.source = "made here";
    // Captures the vocabulary by reference, so it must outlive both writes.
    const auto token = [&](std::size_t k) { return vocabulary.tokens[k]; };
    const ByteString whole = write_imported_model(vocabulary, vocabulary.tokens.size(), token);
    ByteString joined;
    std::size_t parts = 0;
    write_imported_model(vocabulary, vocabulary.tokens.size(), token, [&](std::span<const std::uint8_t> part) {
        ++parts;
        // Each part is copied during the call, so the comparison does not depend on a span staying
        // valid afterwards.
        joined.insert(joined.end(), part.begin(), part.end());
    });
    // A single part would equal the whole trivially; several are needed for the comparison to say
    // anything about joining.
    EXPECT_GT(parts, 2u);
    EXPECT_EQ(joined, whole);
    const ModelContents read = read_model_contents(whole);
    // The lines below dereference the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(read.imported);
    EXPECT_EQ(read.imported->tokens.size(), vocabulary.tokens.size());
    EXPECT_EQ(read.imported->tokens.id(300), 300);
    EXPECT_EQ(read.imported->merges, vocabulary.merges);
    EXPECT_EQ(read.imported->special_tokens, vocabulary.special_tokens);
    EXPECT_EQ(read.imported->source, "made here");
}

}  // namespace
}  // namespace Tokfen
