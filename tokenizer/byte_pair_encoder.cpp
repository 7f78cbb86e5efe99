#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {

BytePairEncoder::BytePairEncoder() {
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        vocab_[value] = ByteString{byte};
        byte_to_token_[byte] = value;
    }
}

const ByteString& BytePairEncoder::vocab_entry(TokenId id) { return vocab_[id]; }

}  // namespace Tokfen
