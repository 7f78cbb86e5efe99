#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "tokenizer/model/model_format.hpp"

namespace Tokfen {
namespace {

const std::vector<TokenPair> some_rules = {{116, 104}, {32, 116}, {256, 101}, {258, 257}, {259, 258}};

// A model with a valid checksum over whatever header and rule bytes it is given.
ByteString sealed(ByteString bytes) {
    const auto crc = static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    return bytes;
}

ByteString header(std::uint32_t version, std::uint32_t rules, std::uint64_t section) {
    ByteString bytes = {0x89, 'T', 'O', 'K', 'F', 'E', 'N', '\n'};
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(version >> (8 * k)));
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(rules >> (8 * k)));
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(section >> (8 * k)));
    return bytes;
}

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
    EXPECT_EQ(write_model({}), sealed(header(1, 0, 0)));
}

TEST(ModelFormat, ReadsBackWhatItWrites) {
    for (const std::vector<TokenPair>& rules : {std::vector<TokenPair>{}, some_rules}) {
        EXPECT_EQ(read_model(write_model(rules)), rules);
    }
}

TEST(ModelFormat, RefusesEveryTruncationAndEveryChangedByte) {
    const ByteString model = write_model(some_rules);
    for (std::size_t size = 0; size < model.size(); ++size) {
        EXPECT_NE(refusal_of(ByteString(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(size))), "")
            << "cut to " << size << " bytes";
    }
    for (std::size_t at = 0; at < model.size(); ++at) {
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
    ByteString with_trailing_rule_byte = header(1, 1, 3);
    for (std::uint8_t byte : {1, 2, 3}) with_trailing_rule_byte.push_back(byte);
    ByteString too_many_rules = header(1, 3, 2);
    too_many_rules.insert(too_many_rules.end(), {1, 2});
    ByteString with_long_varint = header(1, 1, 3);
    for (std::uint8_t byte : {0x81, 0x00, 7}) with_long_varint.push_back(byte);

    const std::pair<ByteString, std::string> cases[] = {
        {{}, "the file is empty"},
        {ByteString{'{', '"', 'a'}, "wrong magic"},
        {ByteString{0x89, 'T', 'O'}, "cut short: 3 bytes"},
        {sealed(header(2, 0, 0)), "format version 2 is newer than this build reads (this build reads version 1)"},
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
        EXPECT_NE(refusal_of(bytes).find(message), std::string::npos)
            << "expected: " << message << "\ngot: " << refusal_of(bytes);
    }
}

}  // namespace
}  // namespace Tokfen
