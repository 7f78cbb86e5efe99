#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tokenizer/files.hpp"

namespace Tokfen::cli {

// An input named on the command line: a file read as raw bytes, or standard
// input for "-".
class Input {
public:
    explicit Input(const std::string& name);  // CommandError when it cannot be opened
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    // Up to into.size() bytes; 0 at the end. CommandError on a read error.
    std::size_t read(std::span<char> into);
    const std::string& name() const { return name_; }

private:
    std::string name_;
    int fd_;
    bool owned_;
};

// Where a command's output goes: standard output, or the --output file,
// which is written to a temporary name and takes its place only once
// complete (`finish`); an error before that leaves no partial output.
class Output {
public:
    explicit Output(const std::string& path);  // "" for standard output
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text) { write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }
    void finish();

private:
    void flush();

    std::string path_;
    std::unique_ptr<AtomicFile> file_;
    std::string pending_;  // buffered, written in large pieces
};

}  // namespace Tokfen::cli
