#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {

ByteString BytePairEncoder::decode(const std::vector<TokenId>& tokens) {
    ByteString bytes;
    bytes.reserve(tokens.size());
    for (TokenId id : tokens) {
        const ByteString& entry = vocab_entry(id);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}

}  // namespace Tokfen
