#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/cpp/support/corpus_file.hpp"
#include "tests/cpp/support/listed_words.hpp"
#include "tokenizer/splitting/named_patterns.hpp"
#include "tokenizer/splitting/regex_pattern.hpp"
#include "tokenizer/splitting/text_splitter.hpp"
#include "tokenizer/words/corpus.hpp"
#include "tokenizer/words/unicode_word_splitter.hpp"

namespace Tokfen {
namespace {

using Counted = ListedWords;

TEST(LoadCorpus, ReadsTheFileAsRawBytes) {
    CorpusFile corpus(std::string("the cat\r\nthe\0cat", 16));
    EXPECT_EQ(listed(load_corpus(corpus.path())),
              (Counted{{"the", 2}, {" cat\r", 1}, {"\n", 1}, {std::string("\0cat", 4), 1}}));

    CorpusFile empty("");
    EXPECT_TRUE(load_corpus(empty.path()).empty());
}

std::string load_error(const std::string& filename) {
    try {
        load_corpus(filename);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(LoadCorpus, RefusesWhatCannotBeOpenedAsAFile) {
    CorpusFile real("the cat");
    const std::string directory = std::filesystem::temp_directory_path().string();
    const std::string with_nul = real.path() + std::string(1, '\0') + "suffix";
    for (const std::string& name : {std::string("no/such dir/corpus.txt"), std::string(""), directory}) {
        EXPECT_EQ(load_error(name), "[ERROR]::COULD_NOT_OPEN_FILE: " + name);
    }
    // A NUL inside the name must not open the file named by the part before
    // it; the message text, a C string, ends at the NUL.
    EXPECT_EQ(load_error(with_nul), "[ERROR]::COULD_NOT_OPEN_FILE: " + real.path());
}

// FIFOs and read permissions are POSIX matters.
#ifndef _WIN32
TEST(LoadCorpus, ReadsAFifoWithoutWaitingForAWriter) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tokfen-fifo-" + std::to_string(::getpid()))).string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(load_corpus(path).empty());
    std::remove(path.c_str());
}

TEST(LoadCorpus, RefusesAFileWithoutReadPermission) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    CorpusFile locked("the cat");
    std::filesystem::permissions(locked.path(), std::filesystem::perms::none);
    EXPECT_EQ(load_error(locked.path()), "[ERROR]::COULD_NOT_OPEN_FILE: " + locked.path());
}
#endif

}  // namespace
}  // namespace Tokfen

namespace Tokfen {
namespace {

TEST(Corpus, LargeFilesOfASplittingRuleCountedOnTwoThreadsMatchOnePass) {
    // Past the size from which a file is read in two halves, with lines
    // whose ends are places to cut.
    const std::string line = "It's 2024: caf\xc3\xa9s   ouvertes,\tdon't  \xe6\x97\xa5\xe6\x9c\xac!! 12345678\n";
    std::string text;
    while (text.size() < (std::size_t{17} << 20)) text += line + std::to_string(text.size() % 977) + "x \n";
    const CorpusFile corpus(text);
    std::vector<SplitRule> rules{{WordRule::gpt2, {}}, {WordRule::cl100k, {}}, {WordRule::o200k, {}}};
    // Llama 3's pattern, which its own splitter cuts, is cut in two as well.
    if (regex_patterns_available()) {
        rules.push_back({WordRule::pattern, std::string(llama3_pattern)});
        rules.push_back({WordRule::pattern, std::string(llama3_tokenizer_json_pattern)});
    }
    for (const SplitRule& split : rules) {
        WordCounts whole;
        TextSplitter(split).count(text, whole);
        EXPECT_EQ(listed(load_corpus(corpus.path(), Cancellation::none(), nullptr, split)), listed(whole))
            << describe(split);
    }
    if (unicode_words_available()) {
        WordCounts whole;
        UnicodeWordSplitter splitter(whole);
        splitter.feed(text);
        splitter.finish();
        EXPECT_EQ(listed(load_corpus(corpus.path(), Cancellation::none(), nullptr, SplitRule{WordRule::unicode, {}})),
                  listed(whole));
    }
}

}  // namespace
}  // namespace Tokfen

namespace Tokfen {
namespace {

TEST(Corpus, AMiddleInsideAWhitespaceCharacterIsNoPlaceToCut) {
    // The middle of the file falls on the second byte of U+3000, which a
    // line break and a letter follow: seen from the middle, the line break
    // seems to follow a character other than whitespace. Cut before the
    // letter, the first half would end in "\u3000\n", one piece of GPT-2's
    // \s++$, where the whole has two.
    std::string text;
    while (text.size() < (std::size_t{8} << 20)) text += "word ";
    text.back() = 'x';
    const std::size_t before = text.size();
    text += "\xe3\x80\x80\nAbc";
    text.append(before - 5, 'y');
    ASSERT_EQ(text.size() / 2, before + 1);
    const CorpusFile corpus(text);
    const SplitRule gpt2{WordRule::gpt2, {}};
    WordCounts whole;
    TextSplitter(gpt2).count(text, whole);
    EXPECT_EQ(listed(load_corpus(corpus.path(), Cancellation::none(), nullptr, gpt2)), listed(whole));
}

}  // namespace
}  // namespace Tokfen
