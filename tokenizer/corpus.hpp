#pragma once

#include <string>

#include "tokenizer/cancellation.hpp"
#include "tokenizer/word_counts.hpp"

namespace Tokfen {

// Reads the file `filename` as raw bytes, in blocks, and counts its words
// (see WordSplitter); memory follows the number of distinct words, not the
// size of the file.
//
// Throws std::runtime_error "[ERROR]::COULD_NOT_OPEN_FILE: <filename>" when
// the file cannot be opened or is a directory, and
// "[ERROR]::COULD_NOT_READ_FILE: <filename>" when reading fails part-way.
// A FIFO is read from the writers connected when it is opened (with none, it
// is empty) instead of waiting for one. A file that changes while it is read
// gives the words of the bytes as they were read. A checkpoint of `cancel`
// comes after every block.
WordCounts load_corpus(const std::string& filename, Cancellation& cancel = Cancellation::none());

}  // namespace Tokfen
