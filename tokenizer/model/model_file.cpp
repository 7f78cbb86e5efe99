#include "tokenizer/model/model_file.hpp"

#include <algorithm>
#include <limits>

#include "tokenizer/model/model_format.hpp"
#include "tokenizer/platform/file.hpp"
#include "tokenizer/error.hpp"

namespace Tokfen {

namespace {

// Appends up to `wanted` more bytes of `file` to `bytes`, block by block, so
// that memory follows what the file holds rather than what was announced.
void read_up_to(platform::File& file, const std::string& path, std::uint64_t wanted, ByteString& bytes,
                Cancellation& cancel) {
    constexpr std::size_t block = std::size_t{1} << 20;
    while (wanted > 0) {
        cancel.checkpoint();
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, block));
        const std::size_t held = bytes.size();
        bytes.resize(held + part);
        const std::optional<std::size_t> got = file.read({reinterpret_cast<char*>(bytes.data() + held), part}, cancel);
        if (!got) fail_on_file(file.error(), path);
        bytes.resize(held + *got);
        if (*got == 0) return;
        wanted -= *got;
    }
}

}  // namespace

ByteString read_model_file(const std::string& path, Cancellation& cancel) {
    platform::File file = platform::File::open_for_reading(path);
    if (!file.is_open()) fail_on_file(file.error(), path);
    ByteString bytes;
    read_up_to(file, path, smallest_model_size, bytes, cancel);
    if (bytes.size() < smallest_model_size) {
        read_model(bytes);  // refuses it, saying why
    }
    const std::uint64_t rules_size = announced_rules_size(bytes);
    // A regular file's size settles whether the announced rules are there
    // before any of them is read.
    if (const std::optional<std::uint64_t> size = file.regular_size()) check_model_size(rules_size, *size);
    // One byte more than announced, to tell a pipe that goes on too long.
    const std::uint64_t rest = rules_size > std::numeric_limits<std::uint64_t>::max() - 1
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : rules_size + 1;
    read_up_to(file, path, rest, bytes, cancel);
    return bytes;
}

}  // namespace Tokfen
