#include <algorithm>
#include <string>

#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/out_of_memory.hpp"

namespace Tokfen {

ByteString BytePairEncoder::decode(std::span<const TokenId> tokens, Cancellation& cancel) const {
    // Sized once, then filled a stretch of ids at a time so that a stop is
    // answered in time however long the result.
    constexpr std::size_t ids_per_checkpoint = std::size_t{1} << 16;
    ByteString bytes;
    const std::size_t length = vocabulary_.output_length(tokens);
    try {
        bytes.reserve(length + Vocabulary::copy_width);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("[ERROR]::OUT_OF_MEMORY: the ids stand for " + std::to_string(length) +
                          " bytes, more than there is memory for");
    }
    for (std::size_t at = 0; at < tokens.size(); at += ids_per_checkpoint) {
        cancel.checkpoint();
        vocabulary_.append_bytes(tokens.subspan(at, std::min(ids_per_checkpoint, tokens.size() - at)), bytes);
    }
    return bytes;
}

}  // namespace Tokfen
