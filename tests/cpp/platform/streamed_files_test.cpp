// What the command asks of files beyond the core's needs: inputs opened to
// be streamed, the size of a corpus by its name, whether a stream is a
// terminal.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/platform/file.hpp"

namespace Tokfen {
namespace {

using platform::File;

std::string read_all(File& file) {
    std::string read;
    char block[5];
    for (;;) {
        const std::optional<std::size_t> got = file.read_interruptible(block);
        if (!got) {
            ADD_FAILURE() << "read error " << file.error();
            break;
        }
        if (*got == 0) break;
        read.append(block, *got);
    }
    return read;
}

TEST(StreamedFiles, AFileIsReadToItsEnd) {
    const CorpusFile source("a file streamed through");
    File file = File::open_for_streaming(source.path());
    ASSERT_TRUE(file.is_open()) << file.error();
    EXPECT_EQ(read_all(file), "a file streamed through");
    EXPECT_FALSE(file.is_terminal());
}

// A look at the middle of a file (where a large corpus may be cut) leaves
// the reading from the start where it was: a corpus with no place to cut is
// then read whole, not from past the look.
TEST(StreamedFiles, AReadAtAnOffsetLeavesThePositionAsItWas) {
    const CorpusFile source("0123456789abcdef");
    File file = File::open_for_reading(source.path());
    ASSERT_TRUE(file.is_open()) << file.error();
    char block[4];
    ASSERT_EQ(file.read(block), 4u);
    EXPECT_EQ(std::string(block, 4), "0123");
    ASSERT_EQ(file.read_at(block, 10), 4u);
    EXPECT_EQ(std::string(block, 4), "abcd");
    ASSERT_EQ(file.read(block), 4u);
    EXPECT_EQ(std::string(block, 4), "4567");
}

TEST(StreamedFiles, ADirectoryOrAMissingFileIsRefused) {
    const std::string directory = std::filesystem::temp_directory_path().string();
    File opened = File::open_for_streaming(directory);
    EXPECT_FALSE(opened.is_open());
    EXPECT_EQ(opened.error(), EISDIR);
    opened = File::open_for_streaming(directory + "/tokfen-no-such-file");
    EXPECT_FALSE(opened.is_open());
    EXPECT_EQ(opened.error(), ENOENT);
}

TEST(StreamedFiles, OnlyARegularFileHasASizeByName) {
    const CorpusFile source(std::string(1000, 'x'));
    EXPECT_EQ(platform::regular_file_size(source.path()), 1000u);
    const CorpusFile empty("");
    EXPECT_EQ(platform::regular_file_size(empty.path()), 0u);
    const std::string directory = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(platform::regular_file_size(directory), std::nullopt);
    EXPECT_EQ(platform::regular_file_size(directory + "/tokfen-no-such-file"), std::nullopt);
}

#ifndef _WIN32
// A FIFO named as an input is read from the writer that comes along, not
// taken for empty because no writer was there yet.
TEST(StreamedFiles, AFifoWaitsForItsWriter) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tokfen-stream-fifo-" + std::to_string(::getpid()))).string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int fd = ::open(path.c_str(), O_WRONLY);
        [[maybe_unused]] const ssize_t written = ::write(fd, "late bytes", 10);
        ::close(fd);
    });
    File fifo = File::open_for_streaming(path);
    const bool opened = fifo.is_open();
    const std::string read = opened ? read_all(fifo) : "";
    const int release = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // a writer still waiting for a reader goes on
    writer.join();
    ::close(release);
    std::filesystem::remove(path);
    ASSERT_TRUE(opened) << fifo.error();
    EXPECT_EQ(read, "late bytes");
}
#endif

}  // namespace
}  // namespace Tokfen
