#include "tokenizer/platform/files.hpp"

#include <cerrno>

#include "tokenizer/error.hpp"

namespace Tokfen {

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    if (path.empty()) fail_on_file(ENOENT, path);
    if (path.find('\0') != std::string::npos) fail_on_file(EINVAL, path);
    target_ = platform::link_target(path);
    switch (platform::kind_of(target_)) {
        case platform::PathKind::directory:
            fail_on_file(EISDIR, path);
        case platform::PathKind::other:
            fail_on_file(EINVAL, path);  // a device or FIFO is never replaced
        default:
            break;
    }
    file_ = platform::File::create_beside(target_, temporary_);
    if (!file_.is_open()) fail_on_file(file_.error(), path);
}

AtomicFile::~AtomicFile() {
    if (!temporary_.empty()) {
        file_ = platform::File();  // closed first: Windows removes no open file
        platform::remove(temporary_);
    }
}

void AtomicFile::fail_and_discard(int error_number) {
    file_ = platform::File();
    platform::remove(temporary_);
    temporary_.clear();
    fail_on_file(error_number, path_);
}

void AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (temporary_.empty()) fail_on_file(EBADF, path_);
    if (!file_.write_all(bytes)) fail_and_discard(file_.error());
}

void AtomicFile::commit() {
    if (temporary_.empty()) fail_on_file(EBADF, path_);
    if (!file_.flush_and_close()) fail_and_discard(file_.error());
    if (const int error_number = platform::replace(temporary_, target_)) fail_and_discard(error_number);
    temporary_.clear();
    // The rename itself reaches the disk with the directory; a failure here
    // no longer changes what the file holds.
    platform::sync_directory_of(target_);
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

}  // namespace Tokfen
