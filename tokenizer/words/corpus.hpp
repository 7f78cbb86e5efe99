#pragma once

#include <stdexcept>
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
// Throws CorpusFileError (a std::runtime_error)
// "[ERROR]::COULD_NOT_OPEN_FILE: <filename>" when the file cannot be opened or
// is a directory, and "[ERROR]::COULD_NOT_READ_FILE: <filename>" when reading
// fails part-way.
// A FIFO is read from the writers connected when it is opened (with none, it
// is empty) instead of waiting for one. A file that changes while it is read
// gives the words of the bytes as they were read. A checkpoint of `cancel`
// and a report to `progress` (when given) come after every block.
//
// `rule` chooses how words are cut: the Unicode rule reads on one thread.
WordCounts load_corpus(const std::string& filename, Cancellation& cancel = Cancellation::none(),
                       const ProgressListener* progress = nullptr, WordRule rule = WordRule::delimiters);

// The failures of load_corpus, with the path and what went wrong apart for
// callers that word their own messages.
class CorpusFileError : public std::runtime_error {
public:
    CorpusFileError(const std::string& tag, std::string problem, std::string path)
        : std::runtime_error("[ERROR]::" + tag + ": " + path), message_("[ERROR]::" + tag + ": " + path),
          problem_(std::move(problem)), path_(std::move(path)) {}
    // The message whole: what() is read as a C string, which ends at a NUL
    // inside the path (a name no file can have, but one a caller can give).
    const std::string& message() const { return message_; }
    const std::string& problem() const { return problem_; }
    const std::string& path() const { return path_; }

private:
    std::string message_;
    std::string problem_;
    std::string path_;
};

}  // namespace Tokfen
