#include "tokenizer/merge_ranks.hpp"

namespace Tokfen {

void MergeRanks::add(const MergeRule& rule, std::int32_t rank, const Vocabulary& vocabulary) {
    // A pair is never learned twice (after its rule's pass it cannot occur
    // again), but should it be, the earlier rule is the one that acts.
    ranks_.emplace(key_of(rule.left, rule.right), rank);
    const auto left = vocabulary.bytes_of(rule.left);
    const auto right = vocabulary.bytes_of(rule.right);
    if (!left.empty() && !right.empty()) joined_.set(left.back() * 256u + right.front());
}

}  // namespace Tokfen
