#pragma once

#include <string>

#include "tokenizer/training/progress_display.hpp"

namespace Tokfen::cli {

// The display --progress names; `auto` becomes a bar when standard error is
// a terminal, nothing otherwise.
ProgressMode parse_progress_mode(const std::string& name);

}  // namespace Tokfen::cli
