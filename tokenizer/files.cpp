/*
 * Reads whole files and replaces files atomically on POSIX systems. An AtomicFile writes to a
 * temporary file beside its target, and commit renames it over the target, so a reader sees either
 * the old content or the complete new one. The order is construct, write as often as needed, then
 * commit; without a commit the destructor removes the temporary file and the target stays as it
 * was. Failures that matter to the caller go through fail, which throws FileError.
 */
#include "tokenizer/files.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tokenizer/file_error.hpp"

namespace Tokfen {

namespace {

[[noreturn]] void fail(int error_number, const std::string& path) {
    throw FileError(error_number, path, std::string(std::strerror(error_number)) + ": " + path);
}

// Closes its file on each way out, including when fail throws.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Where the bytes go: a symbolic link's target, or `path` itself.
std::string resolved_target(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;  // a dangling link: replaced like a file
    std::string target(real);
    std::free(real);
    return target;
}

// A new, empty file next to `target`, opened for writing; permissions as
// for any new file (0666 less the umask).
int create_temporary(const std::string& target, std::string& name) {
    // The same directory means the same file system in the ordinary case, which rename needs in
    // order to replace in one step.
    const std::string directory = directory_of(target);
    const std::string base = target.substr(target.find_last_of('/') + 1);
    // O_EXCL never opens a name that exists (a link planted there included),
    // so the names need only be distinct between writers.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The base name is cut to 200 bytes to leave room for the suffix within the usual 255-byte
        // limit. The process id separates processes, the atomic serial the threads within one.
        name = directory + "/." + base.substr(0, 200) + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(serial++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another try; other errors go back at once with errno intact
        // for the caller.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// write may take fewer bytes than asked, so the rest is offered again; a signal before any byte
// was written just repeats the call. On false, errno tells why.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    if (path.empty()) fail(ENOENT, path);
    // The system calls would stop at the NUL and act on a shorter path.
    if (path.find('\0') != std::string::npos) fail(EINVAL, path);
    target_ = resolved_target(path);
    struct stat status {};
    if (::stat(target_.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) fail(EISDIR, path);
        if (!S_ISREG(status.st_mode)) fail(EINVAL, path);  // a device or FIFO is never replaced
    }
    // Must stay the last step that acquires anything: a constructor that throws gets no destructor
    // call, so a later failure would leave the temporary file behind.
    fd_ = create_temporary(target_, temporary_);
    if (fd_ < 0) fail(errno, path);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// The error number arrives by value, so close and unlink cannot overwrite it. Errors name path_,
// the path the caller gave, not the resolved target.
void AtomicFile::fail_and_discard(int error_number) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    fail(error_number, path_);
}

void AtomicFile::write(std::span<const std::uint8_t> bytes) {
    // The descriptor is -1 after a commit or a failure, so the object cannot be used again.
    if (fd_ < 0) fail(EBADF, path_);
    if (!write_all(fd_, bytes)) fail_and_discard(errno);
}

void AtomicFile::commit() {
    if (fd_ < 0) fail(EBADF, path_);
    // The data must be on disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (::fsync(fd_) != 0) fail_and_discard(errno);
    const int closed = ::close(fd_);
    // Cleared even if close failed, so that fail_and_discard does not close the same number twice.
    fd_ = -1;
    if (closed != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) fail_and_discard(errno);
    // The temporary name no longer exists; an empty string tells the destructor to unlink nothing.
    temporary_.clear();
    // The rename itself reaches the disk with the directory; a failure here
    // no longer changes what the file holds.
    Descriptor directory(::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

ByteString read_whole_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) fail(EINVAL, path);
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail(errno, path);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail(errno, path);
    // Opening a directory read-only succeeds, so it has to be refused here.
    if (S_ISDIR(status.st_mode)) fail(EISDIR, path);

    ByteString bytes;
    // The size is only a hint to save reallocations; the loop reads until end of file, so a file
    // that grows or a pipe is read in full too.
    if (S_ISREG(status.st_mode)) bytes.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.get(), block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno, path);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

}  // namespace Tokfen
