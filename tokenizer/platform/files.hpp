#pragma once

#include <span>
#include <string>

#include "tokenizer/platform/file.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// A file written so that `path` holds either its old contents or all of the
// new ones, whatever happens part-way (a crash, a full disk, an error): the
// bytes go to a new file in the same directory, and `commit` flushes it to
// disk and renames it over `path`. Destroyed without a commit, it removes the
// new file. A symbolic link at `path` is followed, and the file it points to
// replaced; an existing `path` that is not a regular file is refused. Every
// failure throws Error (of kind file) naming `path`.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    void write(std::span<const std::uint8_t> bytes);
    void commit();

private:
    void fail_and_discard(int error_number);

    std::string path_;
    std::string target_;
    std::string temporary_;  // empty once committed or discarded
    platform::File file_;
};

// Writes `bytes` to `path` through an AtomicFile.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace Tokfen
