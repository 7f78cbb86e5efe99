// The table that finds a vocabulary's tokens by their bytes while it is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tokenizer/import/byte_string_table.hpp"

namespace Tokfen {
namespace {

TEST(ByteStringTable, KeepsTheFirstNumberOfEachByteStringAsItGrows) {
    // Far more entries than expected, of every length around the hash's
    // sixteen-byte inline path, some equal but for their length.
    std::vector<std::string> keys;
    for (int k = 0; k < 5000; ++k) keys.push_back(std::string(static_cast<std::size_t>(k % 40), 'a') + std::to_string(k / 40));
    keys.push_back("");
    keys.push_back(std::string("\0", 1));
    keys.push_back(std::string("\0\0", 2));
    ByteStringTable table(3);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        ASSERT_EQ(table.insert(keys[k], static_cast<std::uint32_t>(k)), ByteStringTable::absent) << k;
    }
    EXPECT_EQ(table.size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        EXPECT_EQ(table.find(keys[k]), k);
        EXPECT_EQ(table.insert(std::string(keys[k]), 99999), k);  // equal bytes held elsewhere
    }
    EXPECT_EQ(table.size(), keys.size());
    EXPECT_EQ(table.find("b"), ByteStringTable::absent);
    EXPECT_EQ(table.find(std::string("\0\0\0", 3)), ByteStringTable::absent);
}

}  // namespace
}  // namespace Tokfen
