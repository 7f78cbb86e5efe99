#include "cli/byte_streams.hpp"

#include <cerrno>
#include <cstring>

#include "cli/command_error.hpp"
#include "cli/interrupt.hpp"

namespace Tokfen::cli {

namespace {

// A closed pipe (EPIPE) is a write error like any other: the command says so
// in one line and exits with status 1. The SIGPIPE that comes with it is
// not taken for a request to stop, so the status does not depend on whether
// the pipe closed during a write or before one.
void write_to_stdout(platform::File& out, std::string_view bytes) {
    wait_for(out, platform::Direction::writing);
    std::span<const std::uint8_t> left(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    while (!left.empty()) {
        const std::optional<std::size_t> written = out.write_interruptible(left);
        if (!written) {
            if (out.error() == EINTR) {
                stop_if_signalled();
                continue;
            }
            throw CommandError(std::string("cannot write the output (") + std::strerror(out.error()) + ")",
                               "standard output");
        }
        left = left.subspan(*written);
    }
}

// Opening a FIFO waits for a writer; a stop signal ends that wait.
platform::File open_input(const std::string& name) {
    if (name == "-") return platform::File::standard_input();
    platform::File file = platform::File::open_for_streaming(name);
    if (file.is_open()) return file;
    if (file.error() == EISDIR) throw CommandError("the input is a directory", name);
    if (file.error() == EINTR) stop_if_signalled();
    throw CommandError(std::string("cannot open the input (") + std::strerror(file.error()) + ")", name);
}

}  // namespace

Input::Input(const std::string& name) : name_(name == "-" ? "standard input" : name), file_(open_input(name)) {}

std::size_t Input::read(std::span<char> into) {
    for (;;) {
        wait_for(file_, platform::Direction::reading);
        if (const std::optional<std::size_t> got = file_.read_interruptible(into)) return *got;
        if (file_.error() != EINTR) {
            throw CommandError(std::string("cannot read the input (") + std::strerror(file_.error()) + ")", name_);
        }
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
        write_to_stdout(standard_output_, bytes);
    }
}

void Output::finish() {
    flush();
    if (file_) file_->commit();
}

}  // namespace Tokfen::cli
