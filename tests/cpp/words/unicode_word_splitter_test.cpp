#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/support/listed_words.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"
#include "tokenizer/words/word_counts.hpp"

namespace Tokfen {
namespace {

ListedWords unicode_words(std::string_view text, std::size_t block_size) {
    WordCounts counts;
    UnicodeWordSplitter splitter(counts);
    for (std::size_t at = 0; at < text.size(); at += block_size) splitter.feed(text.substr(at, block_size));
    splitter.finish();
    return listed(counts);
}

// Cases of each branch of the rule; the Python tests check it against the
// regular expression on random and real text.
TEST(UnicodeWordSplitter, CutsRunsOfOneClassAndJoinsASingleLeadingSpace) {
    if (!unicode_words_available()) GTEST_SKIP() << "built without utf8proc";
    const std::vector<std::pair<std::string, ListedWords>> cases = {
        {"Hello world", {{"Hello", 1}, {" world", 1}}},
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80",  // Привет мир
         {{"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 1}, {" \xd0\xbc\xd0\xb8\xd1\x80", 1}}},
        {"e\xcc\x81t\xc3\xa9 2024!", {{"e\xcc\x81t\xc3\xa9", 1}, {" 2024", 1}, {"!", 1}}},  // a combining mark
        {"a  b", {{"a", 1}, {" ", 1}, {" b", 1}}},
        {"a\n\nb", {{"a", 1}, {"\n\n", 1}, {"b", 1}}},
        {"a \n b", {{"a", 1}, {" \n", 1}, {" b", 1}}},
        {"x ...", {{"x", 1}, {" ...", 1}}},
        {"end  ", {{"end", 1}, {"  ", 1}}},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 1}}},  // 日本語
        {"a\xff\xfe" "b", {{"a", 1}, {"\xff", 1}, {"\xfe", 1}, {"b", 1}}},
        {" \xff", {{" ", 1}, {"\xff", 1}}},
        {"\xe2\x82 x", {{"\xe2", 1}, {"\x82", 1}, {" x", 1}}},  // a sequence cut short
        {"a\xc2\xa0" "b", {{"a", 1}, {"\xc2\xa0", 1}, {"b", 1}}},  // no-break space: whitespace, not a space
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        for (std::size_t block_size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, text.size() + 1}) {
            EXPECT_EQ(unicode_words(text, block_size), expected) << "text: " << text << ", blocks of " << block_size;
        }
    }
}

TEST(UnicodeWordSplitter, CountsALongWordFedInSmallBlocksOnce) {
    if (!unicode_words_available()) GTEST_SKIP() << "built without utf8proc";
    const std::string word(200000, 'x');
    EXPECT_EQ(unicode_words(word + " y", 7), (ListedWords{{word, 1}, {" y", 1}}));
}

}  // namespace
}  // namespace Tokfen
