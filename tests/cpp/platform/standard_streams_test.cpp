// The command reads standard input and writes standard output through
// platform::File; these point the process's streams at files for a moment
// to see the bytes go through, and that the streams outlive the File.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tests/cpp/support/corpus_file.hpp"
#include "tokenizer/platform/file.hpp"

namespace Tokfen {
namespace {

using platform::File;

// Chooses which standard stream a Redirected replaces.
enum class Stream { input, output };

// Points standard input or output at `file` until destroyed.
class Redirected {
public:
    // The original must be saved before it is replaced. On Windows only the handle's value is
    // stored, so the file has to stay open for as long as this object lives; dup2 makes a
    // descriptor of its own.
    Redirected(Stream stream, const File& file) : stream_(stream) {
#ifdef _WIN32
        saved_ = ::GetStdHandle(which());
        ::SetStdHandle(which(), reinterpret_cast<HANDLE>(file.native_handle()));
#else
        saved_ = ::dup(which());
        ::dup2(static_cast<int>(file.native_handle()), which());
#endif
    }
    // A copy would restore the stream a second time and, on POSIX, close the saved descriptor
    // twice.
    Redirected(const Redirected&) = delete;
    Redirected& operator=(const Redirected&) = delete;
    // The saved descriptor is closed only after dup2 has put it back, since until then it is what
    // keeps the original stream reachable.
    ~Redirected() {
#ifdef _WIN32
        ::SetStdHandle(which(), saved_);
#else
        ::dup2(saved_, which());
        ::close(saved_);
#endif
    }

private:
#ifdef _WIN32
    DWORD which() const { return stream_ == Stream::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE; }
    HANDLE saved_;
#else
    int which() const { return stream_ == Stream::input ? STDIN_FILENO : STDOUT_FILENO; }
    int saved_;
#endif
    // Declared after saved_ and so initialised after it; which() reads this member, so saved_ is
    // set in the constructor's body, not in the initialiser list.
    Stream stream_;
};

std::string contents(const std::string& path) {
    // Binary mode and stream buffer iterators keep line ends and white space exactly as stored.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A view without a copy, valid only while the text's storage lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(StandardStreams, StandardInputIsReadToItsEnd) {
    // The length of 28 carries the text past its NUL byte, so a reader that stopped at NUL or
    // mishandled 0xff would show.
    const std::string sent("bytes \x00\xff from standard input", 28);
    const CorpusFile source(sent);
    File file = File::open_for_reading(source.path());
    ASSERT_TRUE(file.is_open());
    // Declared after the file and so destroyed before it, which restores standard input while the
    // file is still open.
    const Redirected redirected(Stream::input, file);

    File input = File::standard_input();
    ASSERT_TRUE(input.is_open());
    std::string read;
    // Seven bytes for 28 forces at least four reads before the one that reports the end.
    char block[7];
    for (;;) {
        // No value means an error and zero means the end, so the check has to come before the
        // dereference.
        const std::optional<std::size_t> got = input.read_interruptible(block);
        ASSERT_TRUE(got.has_value()) << input.error();
        if (*got == 0) break;
        read.append(block, *got);
    }
    EXPECT_EQ(read, sent);
}

TEST(StandardStreams, StandardOutputStaysOpenWhenItsFileIsDestroyed) {
    const CorpusFile target("");
    std::string name;
    File file = File::create_beside(target.path(), name);
    ASSERT_TRUE(file.is_open()) << file.error();
    {
        // If an ASSERT below returns early, the destructor still gives standard output back to the
        // test program.
        const Redirected redirected(Stream::output, file);
        {
            // This File is destroyed before the second is made; had it closed the stream, the
            // writes that follow would fail.
            File output = File::standard_output();
            ASSERT_TRUE(output.write_all(bytes_of("first, ")));
        }
        File output = File::standard_output();
        std::string_view rest = "then the rest";
        while (!rest.empty()) {
            const std::optional<std::size_t> written = output.write_interruptible(bytes_of(rest));
            ASSERT_TRUE(written.has_value()) << output.error();
            // A write may take fewer bytes than offered, so only those written are dropped and the
            // loop offers the remainder.
            rest.remove_prefix(*written);
        }
    }
    // Lets go of the file before it is read and removed by name, since Windows can refuse to
    // remove an open file.
    file = File();
    EXPECT_EQ(contents(name), "first, then the rest");
    std::filesystem::remove(name);
}

}  // namespace
}  // namespace Tokfen
