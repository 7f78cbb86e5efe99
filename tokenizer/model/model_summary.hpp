#pragma once

#include <string>

#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {

// One line that tells models apart at a glance (a REPL's repr): where the
// vocabulary comes from (trained rules, or the file it was imported from),
// how many ids it has, how text is cut into words, and its special tokens.
std::string model_summary(const BytePairEncoder& encoder);

}  // namespace Tokfen
