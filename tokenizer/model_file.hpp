#pragma once

#include <span>
#include <string>

#include "tokenizer/types.hpp"

namespace Tokfen {

// Writes `bytes` to `path` so that `path` holds either its old contents or
// all of the new ones, whatever happens part-way (a crash, a full disk): the
// bytes go to a new file in the same directory, are flushed to disk, and
// that file is renamed over `path`. The temporary file is removed on any
// failure. A symbolic link at `path` is followed, and the file it points to
// replaced. An existing `path` that is not a regular file is refused.
// Throws FileError.
void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

// The whole contents of the file `path`. Throws FileError (a directory is
// EISDIR).
ByteString read_whole_file(const std::string& path);

}  // namespace Tokfen
