#pragma once

#include <cstdint>
#include <string>

#include "tokenizer/concurrency/cancellation.hpp"

namespace Tokfen {

// The most a vocabulary file may hold: o200k's rank file is 3.6 MB and the
// largest tokenizer.json files some tens of MB, so anything near this is no
// vocabulary (or an endless stream such as /dev/zero).
inline constexpr std::uint64_t largest_vocabulary_file = std::uint64_t{1} << 30;

// The whole contents of the vocabulary file `path`, inflated when it is
// gzip-compressed (told by its first two bytes, whatever its name: packages
// ship rank files compressed). Throws Error: of kind file when it cannot be
// opened or read, invalid_vocabulary (naming `source`) when it holds more
// than largest_vocabulary_file bytes, compressed or inflated, when it is a
// damaged gzip stream, or when it holds a NUL byte (which neither a rank
// file nor JSON ever holds: refused at the block it is in, so that a device
// such as /dev/zero is not read to the limit). Checks `cancel` at every
// block read, a wait for a silent writer of a FIFO included.
std::string read_vocabulary_file(const std::string& path, const std::string& source,
                                 Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
