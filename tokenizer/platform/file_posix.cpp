#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tokenizer/platform/file.hpp"

namespace Tokfen::platform {

namespace {

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// How long a read waits for bytes between two checkpoints.
constexpr int read_wait_slice_ms = 20;

// Waits up to `timeout_ms` (-1: for ever) for a descriptor that does not
// block to have bytes to read or an end; a signal or a failure ends the wait
// too, and the read that follows tells what happened.
void wait_for_bytes(int fd, int timeout_ms) {
    pollfd watched{fd, POLLIN, 0};
    ::poll(&watched, 1, timeout_ms);
}

}  // namespace

bool File::is_open() const { return handle_ >= 0; }

void File::close_handle() noexcept { ::close(descriptor(handle_)); }

File File::open_for_reading(const std::string& path) {
    File file;
    // A name with a NUL byte inside would name another file to the system.
    if (path.find('\0') != std::string::npos) {
        file.error_ = ENOENT;
        return file;
    }
    // Opened without blocking, so that a FIFO with no writer does not wait
    // for one, and kept so: a read of a FIFO whose writer is silent returns
    // EAGAIN, which the reads below wait on with poll (a FIFO that never had
    // a writer is never reported ready by poll, only read as ended).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.error_ = errno;
        return file;
    }
    file.handle_ = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        file.error_ = errno;
    } else if (S_ISDIR(status.st_mode)) {
        file.error_ = EISDIR;
    } else {
        return file;
    }
    ::close(fd);
    file.handle_ = -1;
    return file;
}

File File::create_beside(const std::string& target, std::string& name) {
    File file;
    const std::string base = target.substr(target.find_last_of('/') + 1);
    // O_EXCL never opens a name that exists (a link planted there included),
    // so the names need only be distinct between writers.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = directory_of(target) + "/." + base.substr(0, 200) + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(serial++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // A file that replaces another keeps its permissions: a model
            // kept private stays private.
            struct stat replaced {};
            if (::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
                ::fchmod(fd, replaced.st_mode & 07777);
            }
            file.handle_ = fd;
            return file;
        }
        if (errno != EEXIST) break;
    }
    file.error_ = errno;
    return file;
}

File File::open_for_streaming(const std::string& path) {
    File file;
    if (path.find('\0') != std::string::npos) {
        file.error_ = ENOENT;
        return file;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file.error_ = errno;
        return file;
    }
    file.handle_ = fd;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        file = File();
        file.error_ = EISDIR;
    }
    return file;
}

File File::standard_input() { return standard_stream(STDIN_FILENO); }
File File::standard_output() { return standard_stream(STDOUT_FILENO); }
File File::standard_error() { return standard_stream(STDERR_FILENO); }

File File::standard_stream(int fd) {
    File file;
    file.handle_ = fd;
    file.owned_ = false;
    return file;
}

std::optional<std::size_t> File::read(std::span<char> into) {
    for (;;) {
        if (const auto got = read_interruptible(into)) return got;
        if (error_ == EAGAIN || error_ == EWOULDBLOCK) {
            wait_for_bytes(descriptor(handle_), -1);
        } else if (error_ != EINTR) {
            return std::nullopt;
        }
    }
}

std::optional<std::size_t> File::read(std::span<char> into, Cancellation& cancel) {
    for (;;) {
        cancel.checkpoint();
        if (const auto got = read_interruptible(into)) return got;
        if (error_ == EAGAIN || error_ == EWOULDBLOCK) {
            wait_for_bytes(descriptor(handle_), read_wait_slice_ms);
        } else if (error_ != EINTR) {
            return std::nullopt;
        }
    }
}

std::optional<std::size_t> File::read_interruptible(std::span<char> into) {
    const ssize_t got = ::read(descriptor(handle_), into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    error_ = errno;
    return std::nullopt;
}

std::optional<std::size_t> File::read_at(std::span<char> into, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(descriptor(handle_), into.data(), into.size(), static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) break;
    }
    error_ = errno;
    return std::nullopt;
}

std::optional<std::uint64_t> File::regular_size() const {
    struct stat status {};
    if (::fstat(descriptor(handle_), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

bool File::is_terminal() const { return ::isatty(descriptor(handle_)) == 1; }

bool File::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::optional<std::size_t> written = write_interruptible(bytes);
        if (!written) {
            if (error_ == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(*written);
    }
    return true;
}

std::optional<std::size_t> File::write_interruptible(std::span<const std::uint8_t> bytes) {
    const ssize_t written = ::write(descriptor(handle_), bytes.data(), bytes.size());
    if (written >= 0) return static_cast<std::size_t>(written);
    error_ = errno;
    return std::nullopt;
}

bool File::flush_and_close() {
    const bool flushed = ::fsync(descriptor(handle_)) == 0;
    if (!flushed) error_ = errno;
    // A write the file system deferred may fail only at the close.
    const bool closed = !owned_ || ::close(descriptor(handle_)) == 0;
    if (flushed && !closed) error_ = errno;
    handle_ = -1;
    return flushed && closed;
}

PathKind kind_of(const std::string& path) {
    struct stat status {};
    // A cycle of links is no place to create a file in.
    if (::stat(path.c_str(), &status) != 0) return errno == ELOOP ? PathKind::other : PathKind::missing;
    if (S_ISDIR(status.st_mode)) return PathKind::directory;
    return S_ISREG(status.st_mode) ? PathKind::regular : PathKind::other;
}

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
    struct stat status {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::string link_target(const std::string& path) {
    // Followed link by link rather than with realpath, which fails on a
    // dangling link: the file such a link names is created, as the link
    // promises, instead of the link being replaced. A cycle is left to the
    // system to refuse (ELOOP) when the file is opened.
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4096), '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        target.resize(static_cast<std::size_t>(length));
        current = target.starts_with('/') ? target : directory_of(current) + "/" + target;
    }
    return current;
}

int replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; }

void remove(const std::string& path) { ::unlink(path.c_str()); }

int make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

void sync_directory_of(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace Tokfen::platform
