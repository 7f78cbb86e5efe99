#include "tokenizer/import/vocabulary_file.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "tokenizer/error.hpp"
#include "tokenizer/import/gzip_contents.hpp"
#include "tokenizer/platform/file.hpp"

namespace Tokfen {

namespace {

std::string read_whole(const std::string& path, const std::string& source, Cancellation& cancel) {
    platform::File file = platform::File::open_for_reading(path);
    if (!file.is_open()) fail_on_file(file.error(), path);
    const auto too_large = [&] {
        throw Error(ErrorKind::invalid_vocabulary,
                    "the file holds more than " + std::to_string(largest_vocabulary_file >> 20) +
                        " MiB, more than any vocabulary",
                    source);
    };
    const auto refuse_nul_in = [&](const std::string& text, std::size_t from) {
        if (const void* nul = std::memchr(text.data() + from, '\0', text.size() - from)) {
            throw Error(ErrorKind::invalid_vocabulary,
                        "the file holds a NUL byte (at offset " +
                            std::to_string(static_cast<const char*>(nul) - text.data()) +
                            "), which no vocabulary does",
                        source);
        }
    };
    std::string contents;
    if (const std::optional<std::uint64_t> size = file.regular_size()) {
        if (*size > largest_vocabulary_file) too_large();
        // One byte more, where the read that finds the end goes.
        contents.reserve(static_cast<std::size_t>(*size) + 1);
    }
    // Up to the end, whatever the size said: a pipe has none, and a file
    // may grow while it is read.
    constexpr std::size_t block = std::size_t{1} << 20;
    // Known once two bytes are in: whether they are gzip's magic.
    std::optional<bool> compressed;
    for (;;) {
        cancel.checkpoint();
        const std::size_t held = contents.size();
        if (held > largest_vocabulary_file) too_large();
        // A block at a time, so that a stop is answered within one.
        const std::size_t wanted = contents.capacity() > held ? std::min(contents.capacity() - held, block) : block;
        contents.resize(held + wanted);
        const std::optional<std::size_t> got = file.read({contents.data() + held, wanted}, cancel);
        if (!got) fail_on_file(file.error(), path);
        contents.resize(held + *got);
        // Compressed bytes hold NULs; the text they inflate to may not. A
        // gzip stream's first byte is no NUL, so checking before the
        // second byte is in refuses nothing it should not.
        if (!compressed && contents.size() >= 2) compressed = is_gzip(contents);
        if (!compressed.value_or(false)) refuse_nul_in(contents, held);
        if (*got == 0) break;
    }
    if (!compressed.value_or(false)) return contents;
    std::string text = gunzipped(contents, source, cancel);
    contents = std::string();
    refuse_nul_in(text, 0);
    return text;
}

}  // namespace

std::string read_vocabulary_file(const std::string& path, const std::string& source, Cancellation& cancel) {
    return read_whole(path, source, cancel);
}

}  // namespace Tokfen
