// tiktoken rank files read as tiktoken's load_tiktoken_bpe reads them, the
// lines it refuses refused with the line named, and the vocabulary they make
// with a split rule and special tokens.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/import/tiktoken_ranks.hpp"

namespace Tokfen {
namespace {

using Ranks = std::vector<std::pair<ByteString, TokenId>>;  // special tokens

ByteString bytes(std::string_view text) { return ByteString(text.begin(), text.end()); }

// The message of the Error `action` throws, or "" when it throws none.
template <typename Action>
std::string message_of(Action&& action) {
    try {
        action();
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::invalid_vocabulary) << error.message();
        return error.message();
    }
    return "";
}

TEST(TiktokenRanks, ReadsLinesAsTiktokenSplitsThem) {
    // "IQ==" is "!", "ICE=" " !", "YWJj" "abc", "AA==" the byte 0.
    const std::string contents =
        "IQ== 0\r\n"        // a Windows line end
        "\n"                // empty lines are passed over
        "ICE=\t1\r"         // any ASCII space between; \r alone ends a line
        "  YWJj   +2  \n"   // spaces around, and a sign, as int() takes them
        "AA== 1_0\x0b\n"    // underscores between digits; \v is a space
        "/w== 007";         // no end on the last line; leading zeros
    const TokenList expected{{bytes("!"), 0}, {bytes(" !"), 1}, {bytes("abc"), 2}, {ByteString{0}, 10}, {ByteString{0xFF}, 7}};
    EXPECT_EQ(read_tiktoken_ranks(contents, "ranks"), expected);
    EXPECT_TRUE(read_tiktoken_ranks("", "ranks").empty());
    EXPECT_TRUE(read_tiktoken_ranks("\n\r\n\r", "ranks").empty());
}

// base64.b64decode without validate=True: what it passes over and where it
// stops, so that a file tiktoken reads gives the same tokens.
TEST(TiktokenRanks, DecodesBase64AsPythonDoes) {
    const std::vector<std::pair<std::string, ByteString>> cases{
        {"QQ==", bytes("A")},
        {"QUI=", bytes("AB")},
        {"QUJD", bytes("ABC")},
        {"QR==", bytes("A")},          // bits past the last byte are dropped
        {"Q-Q_==", bytes("A")},        // characters outside the alphabet are passed over
        {"=QQ==", bytes("A")},         // and so is padding before a group has two characters
        {"QQ===", bytes("A")},         // decoding ends at the padding that completes a group
        {"QQ==QUI=", bytes("A")},
        {"QU=JD", bytes("ABC")},       // one '=' does not complete a group of two
        {"QUJ=D", bytes("AB")},
        {"QQ=x=", ByteString{'A', 0x0C}},
    };
    for (const auto& [token, expected] : cases) {
        const TokenList ranks = read_tiktoken_ranks(token + " 5", "ranks");
        ASSERT_EQ(ranks.size(), 1u) << token;
        EXPECT_EQ(ByteString(ranks.bytes(0).begin(), ranks.bytes(0).end()), expected) << token;
    }
}

TEST(TiktokenRanks, RefusesWhatTiktokenRefusesNamingTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"IQ==", "line 1: expected a token in base64, a space and its rank, not 'IQ=='"},
        {"IQ== 0 1", "line 1: expected a token in base64, a space and its rank"},
        {"   \n", "line 1: expected a token in base64, a space and its rank, not '   '"},
        {"IQ== 0\n\nQQ 1", "line 3: the token 'QQ' is base64 without its padding"},
        {"QUJDRA= 1", "the token 'QUJDRA=' is base64 without its padding"},
        {"QUJDR 1", "the token 'QUJDR' is a group of one base64 character"},
        {"==== 1", "line 1: the token '====' is empty"},
        {"-_ 1", "line 1: the token '-_' is empty"},
        {"IQ== x", "line 1: the rank 'x' is not a whole number"},
        {"IQ== 1__0", "the rank '1__0' is not a whole number"},
        {"IQ== _1", "the rank '_1' is not a whole number"},
        {"IQ== 1_", "the rank '1_' is not a whole number"},
        {"IQ== 0x10", "the rank '0x10' is not a whole number"},
        {"IQ== +", "the rank '+' is not a whole number"},
        {"IQ== 1.0", "the rank '1.0' is not a whole number"},
        {"IQ== \xd9\xa1", "the rank '\\xd9\\xa1' is not a whole number"},
        {"IQ== -1", "line 1: the rank '-1' is out of range (0 to 2147483646)"},
        {"IQ== 2147483647", "the rank '2147483647' is out of range"},
        {"IQ== 99999999999999999999999", "is out of range"},
        {"IQ== 0\nIQ== 1", "line 2: the token '!' is given twice (first on line 1)"},
        // The first repeat in line order is named, with its earliest twin.
        {"QQ== 0\nQg== 1\nQg== 2\nQQ== 3", "line 3: the token 'B' is given twice (first on line 2)"},
        {"Qw== 0\nQQ== 1\nQQ== 2\nQQ== 3", "line 3: the token 'A' is given twice (first on line 2)"},
        {"IQ== 4\nICE= 3\nQQ== 4\nQUI= 3", "line 3: the rank 4 is given twice (first on line 1)"},
        {"IQ== 4\nICE= 3\nQUI= 3\nQQ== 4", "line 3: the rank 3 is given twice (first on line 2)"},
    };
    for (const auto& [contents, expected] : cases) {
        const std::string message = message_of([&contents = contents] { read_tiktoken_ranks(contents, "the ranks"); });
        EXPECT_EQ(message.rfind("cannot import the ranks: ", 0), 0u) << contents << " -> " << message;
        EXPECT_NE(message.find(expected), std::string::npos) << contents << " -> " << message;
    }
    // A rank of -0 is 0 to int(), and taken.
    EXPECT_EQ(read_tiktoken_ranks("IQ== -0", "ranks"), (TokenList{{bytes("!"), 0}}));
}

TEST(TiktokenRanks, VocabularyRanksJoinedTokensAndTakesWholePiecesFirst) {
    const TokenList ranks{{bytes("a"), 0}, {bytes("b"), 1}, {bytes("ab"), 2}};
    const ImportedVocabulary vocabulary =
        tiktoken_vocabulary(ranks, SplitRule{WordRule::cl100k, {}}, {{bytes("<|end|>"), 7}}, "cl100k_base");
    EXPECT_EQ(vocabulary.tokens, ranks);
    EXPECT_EQ(vocabulary.ranking, PairRanking::joined_token);
    EXPECT_TRUE(vocabulary.merges.empty());
    EXPECT_TRUE(vocabulary.whole_piece_first);
    EXPECT_FALSE(vocabulary.add_prefix_space);
    EXPECT_EQ(vocabulary.split_rule, (SplitRule{WordRule::cl100k, {}}));
    EXPECT_EQ(vocabulary.special_tokens, (Ranks{{bytes("<|end|>"), 7}}));
    EXPECT_EQ(vocabulary.source, "cl100k_base");
}

TEST(TiktokenRanks, VocabularyRefusesSpecialTokensThatCollideAndRanksOutOfRange) {
    const TokenList ranks{{bytes("a"), 0}, {bytes("b"), 1}, {bytes("ab"), 2}};
    const std::vector<std::pair<Ranks, std::string>> special_cases{
        {{{bytes("ab"), 9}}, "the special token 'ab' is also a token of the ranks (rank 2)"},
        {{{bytes("<s>"), 1}}, "the special token '<s>' has the id 1, the rank of the token 'b'"},
        {{{bytes("<s>"), 5}, {bytes("<s>"), 6}}, "the special token '<s>' is given twice"},
        {{{bytes("<s>"), 5}, {bytes("</s>"), 5}}, "the special tokens '<s>' and '</s>' have the same id 5"},
        {{{ByteString{}, 5}}, "a special token is empty"},
        {{{bytes("<s>"), -1}}, "the special token '<s>' has the id -1, out of range (0 to 2147483646)"},
        {{{bytes("<s>"), INT32_MAX}}, "out of range"},
    };
    for (const auto& [special, expected] : special_cases) {
        const std::string message = message_of([&, &special = special] { tiktoken_vocabulary(ranks, SplitRule{}, special, "ranks"); });
        EXPECT_NE(message.find(expected), std::string::npos) << expected << " -> " << message;
    }
    // Ranks given as a dict, not read from a file.
    const std::vector<std::pair<TokenList, std::string>> rank_cases{
        {{{bytes("a"), 0}, {bytes("b"), 0}}, "the rank 0 is given to two tokens"},
        {{{bytes("a"), 3}, {bytes("b"), 1}, {bytes("c"), 3}}, "the rank 3 is given to two tokens"},
        {{{ByteString{}, 0}}, "a token is empty (rank 0)"},
        {{{bytes("a"), -5}}, "the token 'a' has the rank -5, out of range"},
    };
    for (const auto& [given, expected] : rank_cases) {
        const std::string message = message_of([&given = given] { tiktoken_vocabulary(given, SplitRule{}, {}, "ranks"); });
        EXPECT_NE(message.find(expected), std::string::npos) << expected << " -> " << message;
    }
}

TEST(TiktokenRanks, FileIsNamedAsTheSource) {
    const CorpusFile file("YQ== 0\nYg== 1\n");
    const ImportedVocabulary vocabulary = read_tiktoken_file(file.path(), SplitRule{WordRule::gpt2, {}}, {});
    EXPECT_EQ(vocabulary.source, "tiktoken rank file " + file.path());
    EXPECT_EQ(vocabulary.tokens, (TokenList{{bytes("a"), 0}, {bytes("b"), 1}}));
    EXPECT_EQ(vocabulary.split_rule, (SplitRule{WordRule::gpt2, {}}));

    const CorpusFile bad("YQ== 0\nYg==\n");
    EXPECT_EQ(message_of([&] { read_tiktoken_file(bad.path(), SplitRule{}, {}); }),
              "cannot import tiktoken rank file " + bad.path() +
                  ": line 2: expected a token in base64, a space and its rank, not 'Yg=='");

    try {
        read_tiktoken_file(file.path() + ".missing", SplitRule{}, {});
        ADD_FAILURE() << "a missing file was read";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::file);
        EXPECT_EQ(error.error_number(), ENOENT);
        EXPECT_EQ(error.path(), file.path() + ".missing");
    }
}

TEST(TiktokenRanks, ReadingAnswersAStopAndRefusesWhatHoldsANulByte) {
    const CorpusFile file("YQ== 0\nYg== 1\n");
    Cancellation cancel;
    cancel.request_stop();
    EXPECT_THROW(read_tiktoken_file(file.path(), SplitRule{WordRule::gpt2, {}}, {}, cancel), Cancelled);
    EXPECT_THROW(read_tiktoken_ranks("YQ== 0\nYg== 1\n", "ranks", cancel), Cancelled);

    // No vocabulary holds a NUL byte: such a file (or a device that gives
    // nothing else) is refused at the block that holds one, not read on to
    // the size limit.
    const CorpusFile nul(std::string("YQ== 0\nYg== 1\n") + std::string(3 << 20, '\0'));
    EXPECT_EQ(message_of([&] { read_tiktoken_file(nul.path(), SplitRule{}, {}); }),
              "cannot import tiktoken rank file " + nul.path() + ": the file holds a NUL byte (at offset 14), "
              "which no vocabulary does");
#ifndef _WIN32
    EXPECT_NE(message_of([&] { read_tiktoken_file("/dev/zero", SplitRule{}, {}); }).find("holds a NUL byte (at offset 0)"),
              std::string::npos);
#endif
}

}  // namespace
}  // namespace Tokfen
