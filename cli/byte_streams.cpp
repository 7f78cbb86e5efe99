#include "cli/byte_streams.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/command_error.hpp"
#include "cli/interrupt.hpp"

namespace Tokfen::cli {

namespace {

// A closed pipe (EPIPE) is a write error like any other: the command says so
// in one line and exits with status 1. The SIGPIPE that comes with it is
// not taken for a request to stop, so the status does not depend on whether
// the pipe closed during a write or before one.
void write_to_stdout(std::string_view bytes) {
    wait_for(STDOUT_FILENO, POLLOUT);
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                stop_if_signalled();
                continue;
            }
            throw CommandError(std::string("cannot write the output (") + std::strerror(errno) + ")",
                               "standard output");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

Input::Input(const std::string& name) : name_(name == "-" ? "standard input" : name), fd_(-1), owned_(name != "-") {
    if (!owned_) {
        fd_ = STDIN_FILENO;
        return;
    }
    // Opening a FIFO waits for a writer; a stop signal ends that wait.
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == EINTR) stop_if_signalled();
        throw CommandError(std::string("cannot open the input (") + std::strerror(errno) + ")", name);
    }
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd_);
        throw CommandError("the input is a directory", name);
    }
}

Input::~Input() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

std::size_t Input::read(std::span<char> into) {
    for (;;) {
        wait_for(fd_, POLLIN);
        const ssize_t got = ::read(fd_, into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw CommandError(std::string("cannot read the input (") + std::strerror(errno) + ")", name_);
    }
}

Output::Output(const std::string& path) : path_(path) {
    if (!path.empty()) file_ = std::make_unique<AtomicFile>(path);
}

void Output::write(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (pending_.size() + text.size() <= buffer_size) {
        if (pending_.capacity() < buffer_size) pending_.reserve(buffer_size);
        pending_.append(text);
        if (pending_.size() == buffer_size) flush();
        return;
    }
    // Gathering a large write would only copy it, and hold it twice.
    flush();
    write_through(text);
}

void Output::flush() {
    write_through(pending_);
    pending_.clear();
}

void Output::write_through(std::string_view bytes) {
    if (bytes.empty()) return;
    if (file_) {
        file_->write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    } else {
        write_to_stdout(bytes);
    }
}

void Output::finish() {
    flush();
    if (file_) file_->commit();
}

}  // namespace Tokfen::cli
