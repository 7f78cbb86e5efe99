#pragma once

#include <string>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/types.hpp"

namespace Tokfen {

// The bytes of the model saved in the file `path`, read header first: a file
// that does not start as a model does, or whose size differs from the one
// its header announces, is refused before the rest of it is read, so a
// large file of something else (or an endless one, such as /dev/zero) costs
// nothing. Throws Error: of kind file, or invalid_model saying what is wrong
// (without the path, which the caller adds); checks `cancel` between blocks.
ByteString read_model_file(const std::string& path, Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
