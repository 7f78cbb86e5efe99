// Models saved to and loaded from files: what the tokenizer writes, and
// how a file is read, judged by its header before its body.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <unistd.h>

#include "tests/cpp/support/corpus_file.hpp"
#include "tests/cpp/support/doubling_rules.hpp"
#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/model/model_file.hpp"
#include "tokenizer/model/model_format.hpp"
#include "tokenizer/error.hpp"
#include "tests/cpp/support/error_kind.hpp"

namespace Tokfen {
namespace {

namespace fs = std::filesystem;

// A fresh directory for file tests, removed with its contents.
class ScratchDirectory {
public:
    // The process id separates test programs running at once, and the static counter separates
    // directories within one process, so no two tests share files.
    ScratchDirectory() {
        static int serial = 0;
        path_ = fs::temp_directory_path() / ("tokfen-models-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(serial++));
        fs::create_directories(path_);
    }
    ~ScratchDirectory() { fs::remove_all(path_); }
    // An empty name gives the directory's own path with a separator at its end, which the error
    // tests use to aim at a directory.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Counts direct entries only, without descending; a temporary file left by a save would raise
    // the count.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(path_), {})); }

private:
    fs::path path_;
};

BytePairEncoder trained(const std::string& text, std::int32_t cycles) {
    BytePairEncoder encoder;
    CorpusFile corpus(text);
    encoder.train(corpus.path(), cycles, false);
    return encoder;
}

// Gives 0 both when nothing is thrown and when the error is of another kind, so a match with a
// nonzero errno value proves a file error with that number. Exceptions other than Error pass
// through.
int file_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.kind() == ErrorKind::file ? error.error_number() : 0;
    }
    return 0;
}

TEST(ModelFile, SavedRulesLoadIntoAnotherInstance) {
    ScratchDirectory directory;
    const BytePairEncoder saved = trained("the cat sat on the mat with the hat", 12);
    saved.save(directory / "model.tok");
    // Starting from a different rule makes the comparison below fail if loading added to the old
    // rules instead of replacing them.
    BytePairEncoder loaded = trained("zzz zzz", 1);  // its rule is replaced
    loaded.load(directory / "model.tok");
    EXPECT_EQ(loaded.merges(), saved.merges());
    EXPECT_EQ(loaded.encode("that hat"), saved.encode("that hat"));
    EXPECT_EQ(loaded.vocabulary().size(), saved.vocabulary().size());
    EXPECT_EQ(directory.entries(), 1u);  // no temporary file is left
}

TEST(ModelFile, ReplacesAnExistingModelAndFollowsALink) {
    ScratchDirectory directory;
    trained("aaaa", 2).save(directory / "model.tok");
    const BytePairEncoder newer = trained("abab abab", 3);
    newer.save(directory / "model.tok");
    BytePairEncoder loaded;
    loaded.load(directory / "model.tok");
    EXPECT_EQ(loaded.merges(), newer.merges());
#ifdef _WIN32
    // Skipping returns from the test, so on Windows the link part below never runs, while the
    // replacement above is still checked.
    GTEST_SKIP() << "links are replaced themselves on Windows";
#endif
    fs::create_symlink(directory / "model.tok", directory / "link.tok");
    const BytePairEncoder newest = trained("xyz xyz xyz", 2);
    // Saving through the link must write to the file it points at: the link stays a link, and
    // model.tok, loaded by its own name, holds the newest rules. The two entries are the model and
    // the link.
    newest.save(directory / "link.tok");
    EXPECT_TRUE(fs::is_symlink(directory / "link.tok"));
    loaded.load(directory / "model.tok");
    EXPECT_EQ(loaded.merges(), newest.merges());
    EXPECT_EQ(directory.entries(), 2u);
}

TEST(ModelFile, ReportsFileErrorsWithTheirNumberAndKeepsTheRules) {
    ScratchDirectory directory;
    const BytePairEncoder encoder = trained("the the the", 2);
    { std::ofstream(directory / "text.txt") << "not a model"; }
    // The three refused saves differ in cause: the parent directory does not exist, the target is
    // itself a directory, and the target is a device instead of an ordinary file.
    EXPECT_EQ(file_error_of([&] { encoder.save(directory / "missing/model.tok"); }), ENOENT);
    EXPECT_EQ(file_error_of([&] { encoder.save(directory / ""); }), EISDIR);
#ifndef _WIN32
    EXPECT_EQ(file_error_of([&] { encoder.save("/dev/null"); }), EINVAL);
#endif

    // A copy takes the failing loads, so the untouched encoder remains to compare its rules with.
    BytePairEncoder kept = encoder;
    EXPECT_EQ(file_error_of([&] { kept.load(directory / "missing.tok"); }), ENOENT);
    EXPECT_EQ(file_error_of([&] { kept.load(directory / ""); }), EISDIR);
    EXPECT_EQ(error_kind_of([&] { kept.load(directory / "text.txt"); }), ErrorKind::invalid_model);
    EXPECT_EQ(kept.merges(), encoder.merges());
    // The one entry is text.txt; neither the refused saves nor the refused loads left anything
    // behind.
    EXPECT_EQ(directory.entries(), 1u);
}

// Gives the message only for an invalid model. A failure to open or read the file comes back as
// "another error", so it cannot pass for a refusal of the content.
std::string file_refusal_of(const std::string& path) {
    try {
        read_model_file(path);
    } catch (const Error& error) {
        return error.kind() == ErrorKind::invalid_model ? error.what() : "another error";
    }
    return "accepted";
}

std::string as_text(const ByteString& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ModelFileReading, IsJudgedByItsHeaderBeforeItsBody) {
    const ByteString model = write_model(doubling_rules(3));
    EXPECT_EQ(read_model_file(CorpusFile(as_text(model)).path()), model);

    ByteString announcing_more = model;
    // The length is eight bytes from offset 16, lowest first. With 0xFF at offset 16 and 0x7F at
    // offset 22 it reads 127 * 2^48 + 255 = 35747322042253567, the number in the expected message.
    announcing_more[16] = 0xFF;  // the rules' length, now far beyond the file
    announcing_more[22] = 0x7F;
    // The cases follow the order of judgement: emptiness, magic, smallest size, announced length,
    // then surplus bytes. The cut to 20 bytes keeps the magic whole, so it fails on size: a
    // 24-byte header and a 4-byte checksum make 28 the least.
    const struct {
        std::string content;
        std::string refusal;
    } cases[] = {
        {"", "the file is empty"},
        {"just some text", "it does not start as a Tokfen model does (wrong magic)"},
        {std::string(100000, 'x'), "it does not start as a Tokfen model does (wrong magic)"},
        {as_text(model).substr(0, 20), "it is cut short: 20 bytes, fewer than any model has (28)"},
        {as_text(announcing_more),
         "it is cut short: the header announces 35747322042253567 bytes of rules, 10 are there"},
        {as_text(model) + "tail", "4 bytes follow the end the header announces"},
    };
    // The temporary CorpusFile lives until the end of the full expression, so it still exists
    // while its path is being read.
    for (const auto& item : cases) EXPECT_EQ(file_refusal_of(CorpusFile(item.content).path()), item.refusal);
}

#ifndef _WIN32
TEST(ModelFileReading, AnEndlessFileIsRefusedAtItsStart) {
    // This device never reaches an end, so a reader that gathered the whole file before looking at
    // the magic would not return.
    EXPECT_EQ(file_refusal_of("/dev/zero"), "it does not start as a Tokfen model does (wrong magic)");
}
#endif

}  // namespace
}  // namespace Tokfen
