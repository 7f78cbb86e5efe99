#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "diagnostics/training_log.hpp"

namespace Tokfen {
namespace {

ByteString bytes(std::string_view text) { return ByteString(text.begin(), text.end()); }

TEST(NewTokenLine, AlignsEveryField) {
    const std::string line = format_new_token_line(256, 116, 104, bytes("t"), bytes("h"));
    EXPECT_EQ(line,
              "[INFO]::NEW_TOKEN_256   : Merged Pair { 116  ,  104  } : {       t       ,        h       } -> th" +
                  std::string(38, ' '));
    EXPECT_EQ(line.size(), 135u);
}

TEST(NewTokenLine, WritesWideValuesWholeAndTokenBytesRaw) {
    // A seven-digit id and a merged text over 40 columns are not cut.
    const std::string long_text(30, 'x');
    EXPECT_EQ(format_new_token_line(1234567, 1000000, 99, bytes(long_text), bytes(long_text)),
              "[INFO]::NEW_TOKEN_1234567: Merged Pair {1000000,   99  } : {" + long_text + ", " + long_text +
                  "} -> " + long_text + long_text);
    // A newline inside a token breaks the line where it stands.
    EXPECT_EQ(format_new_token_line(300, 10, 97, bytes("\n"), bytes("a")),
              "[INFO]::NEW_TOKEN_300   : Merged Pair {  10  ,   97  } : {       \n       ,        a       } -> \na" +
                  std::string(38, ' '));
    // A NUL byte is an ordinary byte of its token.
    EXPECT_EQ(format_new_token_line(257, 0, 0, bytes(std::string(1, '\0')), bytes(std::string(1, '\0'))),
              "[INFO]::NEW_TOKEN_257   : Merged Pair {  0   ,   0   } : {       " + std::string(1, '\0') +
                  "       ,        " + std::string(1, '\0') + "       } -> " + std::string(2, '\0') +
                  std::string(38, ' '));
}

TEST(NewTokenLine, MeasuresTextInDisplayColumns) {
    // U+65E5 is a wide character: two columns, so 13 spaces of padding.
    EXPECT_EQ(format_new_token_line(258, 256, 257, bytes("\xe6\x97\xa5"), bytes("\xc3\xa9")),
              "[INFO]::NEW_TOKEN_258   : Merged Pair { 256  ,  257  } : {      \xe6\x97\xa5       ,        \xc3\xa9       } -> "
              "\xe6\x97\xa5\xc3\xa9" +
                  std::string(37, ' '));
    // A lone byte of a multi-byte character counts as one column.
    EXPECT_EQ(format_new_token_line(259, 195, 32, bytes("\xc3"), bytes(" ")),
              "[INFO]::NEW_TOKEN_259   : Merged Pair { 195  ,   32  } : {       \xc3       ,                } -> "
              "\xc3 " +
                  std::string(38, ' '));
}

TEST(NewTokenLine, ShowsTokensBeyondTheBoundByTheirStartAndLength) {
    const std::string at_bound(shown_token_bytes, 'a');
    const std::string beyond(shown_token_bytes + 1, 'b');
    const auto logged = [](const std::string& start, std::uint64_t length) {
        return LoggedToken{TokenBytes(reinterpret_cast<const std::uint8_t*>(start.data()), start.size()), length};
    };
    // Both parts within the bound, the merged token beyond it.
    EXPECT_EQ(format_new_token_line(300, 299, 298, bytes(at_bound), bytes("c")),
              "[INFO]::NEW_TOKEN_300   : Merged Pair { 299  ,  298  } : {" + at_bound + ",        c       } -> " +
                  at_bound + "...(257 bytes)");
    // Parts given by their first bytes only, as training gives them: the
    // left one a megabyte long, the right one just beyond the bound.
    EXPECT_EQ(format_new_token_line(301, 300, 299, logged(beyond, 1 << 20), logged(beyond, beyond.size())),
              "[INFO]::NEW_TOKEN_301   : Merged Pair { 300  ,  299  } : {" + beyond.substr(1) + "...(1048576 bytes), " +
                  beyond.substr(1) + "...(257 bytes)} -> " + beyond.substr(1) + "...(1048833 bytes)");
    // A short left part and a long right one: the merged start takes both.
    EXPECT_EQ(format_new_token_line(302, 97, 300, logged("a", 1), logged(beyond, 5000)),
              "[INFO]::NEW_TOKEN_302   : Merged Pair {  97  ,  300  } : {       a       , " + beyond.substr(1) +
                  "...(5000 bytes)} -> a" + beyond.substr(2) + "...(5001 bytes)");
}

TEST(NewTokenLine, IsWrittenWithANewline) {
    std::ostringstream out;
    log_new_token(out, 256, 116, 104, bytes("t"), bytes("h"));
    EXPECT_EQ(out.str(), format_new_token_line(256, 116, 104, bytes("t"), bytes("h")) + "\n");
}

TEST(VocabExhausted, NamesTheCyclesAndTheStoppingCycle) {
    std::ostringstream out;
    log_vocab_exhausted(out, 5, 37);
    EXPECT_EQ(out.str(),
              "\n\n[INFO]::BYTE_PAIR_ENCODER::CYCLES: Max possible vocab size reached, {Cycles: 5} is too high "
              "for the provided dataset.\nFinishing gracefully at cycle: 37.\n");
}

}  // namespace
}  // namespace Tokfen
