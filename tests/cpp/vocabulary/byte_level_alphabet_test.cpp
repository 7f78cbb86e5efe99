// GPT-2's byte-level alphabet both ways: bytes written as printable
// characters, and text in it read back into bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tokenizer/vocabulary/byte_level_alphabet.hpp"

namespace Tokfen {
namespace {

TEST(ByteLevelAlphabet, WritesEveryByteAsItsOwnCharacterAndReadsItBack) {
    const auto& alphabet = byte_level_alphabet();
    EXPECT_EQ(std::set<std::string>(alphabet.begin(), alphabet.end()).size(), 256u);
    EXPECT_EQ(alphabet['!'], "!");
    EXPECT_EQ(alphabet[0xE9], "\xc3\xa9");  // é stands for itself
    EXPECT_EQ(alphabet[0], "\xc4\x80");     // U+0100
    EXPECT_EQ(alphabet[' '], "\xc4\xa0");   // U+0120
    EXPECT_EQ(alphabet[0xAD], "\xc5\x83");  // U+0143, the last

    ByteString every;
    for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(byte_level_bytes(byte_level_text(every)), every);
    EXPECT_EQ(byte_level_bytes(""), ByteString{});
}

TEST(ByteLevelAlphabet, TextWithACharacterOutsideItHasNoBytes) {
    for (const std::string text : {" ", "a b", "\n", "\xc5\x84", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\x7f",
                                   "\xc4",  // cut short
                                   "\xc0\xa1", "\xc1\xa1",  // '!' written overlong
                                   "\x80", "a\xff"}) {
        EXPECT_EQ(byte_level_bytes(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace Tokfen
