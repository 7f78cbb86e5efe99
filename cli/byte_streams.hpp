#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tokenizer/platform/files.hpp"

namespace Tokfen::cli {

// An input named on the command line: a file read as raw bytes, or standard
// input for "-".
class Input {
public:
    explicit Input(const std::string& name);  // CommandError when it cannot be opened
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Up to into.size() bytes; 0 at the end. CommandError on a read error;
    // Cancelled when a stop signal comes while it waits for input.
    std::size_t read(std::span<char> into);
    const std::string& name() const { return name_; }

private:
    std::string name_;
    platform::File file_;
};

// Where a command's output goes: standard output, or the --output file,
// which is written to a temporary name and takes its place only once
// complete (`finish`); an error before that leaves no partial output. Every
// write is checked: a failure is a CommandError or an Error (file) naming standard
// output or the file.
class Output {
public:
    explicit Output(const std::string& path);  // "" for standard output
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text) { write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }
    void finish();

    // Writes are gathered up to this many bytes; a larger one goes out as is.
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

private:
    void flush();
    void write_through(std::string_view bytes);

    std::string path_;
    std::unique_ptr<AtomicFile> file_;
    platform::File standard_output_ = platform::File::standard_output();
    std::string pending_;  // buffered, written in large pieces
};

}  // namespace Tokfen::cli
