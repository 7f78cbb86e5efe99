#include "tokenizer/corpus.hpp"

#include <cerrno>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tokenizer/word_splitter.hpp"

namespace Tokfen {

namespace {

// Large enough to amortise the read calls, small enough to stay in cache.
constexpr std::size_t read_block_size = 1 << 20;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void fail(const char* tag, const std::string& filename) {
    throw std::runtime_error(std::string("[ERROR]::") + tag + ": " + filename);
}

// Opens for reading without blocking on a FIFO that has no writer, and
// refuses directories, which open fine but hold no text.
FileDescriptor open_for_reading(const std::string& filename) {
    FileDescriptor file(::open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode)) {
        fail("COULD_NOT_OPEN_FILE", filename);
    }
    // Reads may block from here on: a FIFO's writers are connected, and for
    // every other kind of file the flag never mattered.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail("COULD_NOT_OPEN_FILE", filename);
    return file;
}

}  // namespace

WordCounts load_corpus(const std::string& filename) {
    // A name with a NUL byte inside would name another file to the system.
    if (filename.find('\0') != std::string::npos) fail("COULD_NOT_OPEN_FILE", filename);
    const FileDescriptor file = open_for_reading(filename);

    WordCounts counts;
    WordSplitter splitter(counts);
    std::vector<char> block(read_block_size);
    for (;;) {
        const ssize_t got = ::read(file.get(), block.data(), block.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("COULD_NOT_READ_FILE", filename);
        }
        splitter.feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    splitter.finish();
    return counts;
}

}  // namespace Tokfen
