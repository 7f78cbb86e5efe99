#include "tokenizer/byte_pair_encoder.hpp"
#include "tokenizer/merge.hpp"

namespace Tokfen {

std::vector<TokenId> BytePairEncoder::encode(const std::string& data) const {
    std::vector<TokenId> tokens = text_to_tokens(data);
    for (const MergeRule& rule : merges_) {
        apply_merge(tokens, {rule.left, rule.right}, rule.new_id);
    }
    return tokens;
}

}  // namespace Tokfen
