#pragma once

// Every failure the core reports to its callers: one exception type, Error,
// saying what kind of failure it is, what went wrong, which path it concerns
// and the system's error number where there is one. Its message is built in
// one place (error_message) from those parts; the bindings and the command
// translate an Error by its kind, never by reading its message.
//
// Two conditions stay outside it, being no failure of the input: running out
// of memory (OutOfMemory, a std::bad_alloc, so that everything that undoes
// work on a failed allocation undoes it here too) and a caller's request to
// stop (Cancelled, in concurrency/cancellation.hpp).

#include <new>
#include <stdexcept>
#include <string>

namespace Tokfen {

enum class ErrorKind {
    corpus_not_opened,  // a training file that cannot be opened
    corpus_not_read,    // a training file whose reading fails part-way
    corpus_too_large,   // words or tokens beyond what training numbers
    counts_too_large,   // counts whose totals would pass 2^63
    output_too_large,   // ids whose bytes no byte string can hold
    invalid_model,      // bytes that are not a saved model, or rules no model can hold
    unavailable,        // a capability this build does not have
    uncut_too_long,     // a streamed stretch with no safe cut, longer than its limit
    invalid_pattern,    // a split pattern the regular-expression engine refuses
    invalid_argument,   // a value the tokenizer refuses (a special token, a rule that differs from the model's)
    not_exportable,     // a model a peer's format cannot reproduce exactly
    invalid_vocabulary, // a vocabulary made elsewhere that cannot be read, or holds what Tokfen cannot reproduce
    file,               // a file operation the system refused (error_number says why)
    not_found,          // a named vocabulary whose file is in none of the places looked in
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, std::string detail, std::string path = {}, int error_number = 0);

    ErrorKind kind() const { return kind_; }
    // What went wrong, without the path.
    const std::string& detail() const { return detail_; }
    const std::string& path() const { return path_; }
    int error_number() const { return error_number_; }
    // The whole message: what() reads it as a C string, which ends at a NUL
    // inside a path (a name no file can have, but one a caller can give).
    const std::string& message() const { return message_; }

private:
    ErrorKind kind_;
    std::string detail_;
    std::string path_;
    int error_number_;
    std::string message_;
};

// The message of an error of `kind`:
//   corpus_not_opened   "[ERROR]::COULD_NOT_OPEN_FILE: <path>"
//   corpus_not_read     "[ERROR]::COULD_NOT_READ_FILE: <path>"
//   corpus_too_large    "[ERROR]::CORPUS_TOO_LARGE: <detail>"
//   counts_too_large    "[ERROR]::COUNTS_TOO_LARGE: <detail>"
//   output_too_large    "[ERROR]::OUTPUT_TOO_LARGE: <detail>"
//   invalid_model       "<path> is not a valid Tokfen model: <detail>", or
//                       the detail alone when no path or source is named
//   unavailable         "<detail>"
//   uncut_too_long      "<detail>"
//   invalid_pattern     "invalid pattern: <detail>"
//   invalid_argument    "<detail>"
//   not_exportable      "cannot export to <path>: <detail>" (path: the format's name)
//   invalid_vocabulary  "cannot import <path>: <detail>" (path: the file, or what was given)
//   file                "<the system's text for error_number>: <path>"
//   not_found           "cannot load <path>: <detail>" (path: the vocabulary's name)
std::string error_message(ErrorKind kind, const std::string& detail, const std::string& path, int error_number);

// Throws the Error for a file operation on `path` that failed with `error_number`.
[[noreturn]] void fail_on_file(int error_number, const std::string& path);

// No memory for a result whose size the caller chose (the bytes of the ids
// given to decode): "[ERROR]::OUT_OF_MEMORY: <detail>".
class OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(const std::string& detail) : message_("[ERROR]::OUT_OF_MEMORY: " + detail) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace Tokfen
