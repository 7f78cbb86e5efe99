#pragma once

#include <string>

#include "tokenizer/word_counts.hpp"

namespace Tokfen {

// Reads the file `filename` as raw bytes and counts its words (see
// WordSplitter). Throws std::runtime_error
// "[ERROR]::COULD_NOT_OPEN_FILE: <filename>" when it cannot be opened.
WordCounts load_corpus(const std::string& filename);

}  // namespace Tokfen
