#include "tokenizer/byte_pair_encoder.hpp"

namespace Tokfen {

ByteString BytePairEncoder::decode(const std::vector<TokenId>& tokens) const {
    ByteString bytes;
    vocabulary_.append_bytes(tokens, bytes);
    return bytes;
}

}  // namespace Tokfen
