#pragma once

#include <string>

#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen::cli {

// The tokenizer saved in `path`; CommandError "not a valid Tokfen model
// (...): <path>" for what is not one, Error (file) when it cannot be read.
BytePairEncoder load_model(const std::string& path);

}  // namespace Tokfen::cli
