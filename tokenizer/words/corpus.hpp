#pragma once

#include <string>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/training/progress.hpp"
#include "tokenizer/words/word_counts.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace Tokfen {

// Reads the file `filename` as raw bytes, in blocks, and counts its words
// (see WordSplitter); memory follows the number of distinct words, not the
// size of the file.
//
// Throws Error of kind corpus_not_opened ("[ERROR]::COULD_NOT_OPEN_FILE:
// <filename>") when the file cannot be opened or is a directory, and of kind
// corpus_not_read ("[ERROR]::COULD_NOT_READ_FILE: <filename>") when reading
// fails part-way.
// A FIFO is read from the writers connected when it is opened (with none, it
// is empty) instead of waiting for one; while they are silent, the wait goes
// through checkpoints of `cancel`. A file that changes while it is read
// gives the words of the bytes as they were read. A checkpoint of `cancel`
// and a report to `progress` (when given) come after every block.
//
// `rule` chooses how words are cut: the delimiters rule, the Unicode rule
// and the named patterns read a file from 16 MiB on in two halves on two
// threads, cut near the middle where both halves give the words of the
// whole; patterns read on one. Throws Error (invalid_pattern,
// unavailable) for a rule that cannot be used, before opening the file.
WordCounts load_corpus(const std::string& filename, Cancellation& cancel = Cancellation::none(),
                       const ProgressListener* progress = nullptr, const SplitRule& rule = SplitRule{});


}  // namespace Tokfen
