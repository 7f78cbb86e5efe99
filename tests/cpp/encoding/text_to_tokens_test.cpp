/*
 * Pins the mapping of each byte to its unsigned value, with no bytes giving no ids.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "tokenizer/encoding/text_to_tokens.hpp"

namespace Tokfen {
namespace {

TEST(TextToTokens, OneUnsignedIdPerByte) {
    EXPECT_EQ(text_to_tokens(""), std::vector<TokenId>{});
    // The explicit length keeps "\0" from ending the view.
    EXPECT_EQ(text_to_tokens(std::string_view("A\0\xff\xc3\xa9", 5)),
              (std::vector<TokenId>{65, 0, 255, 195, 169}));
}

}  // namespace
}  // namespace Tokfen
