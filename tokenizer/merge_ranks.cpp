#include "tokenizer/merge_ranks.hpp"

namespace Tokfen {

void MergeRanks::add(const MergeRule& rule, std::int32_t rank, const Vocabulary& vocabulary) {
    // A pair is never learned twice (after its rule's pass it cannot occur
    // again), but should it be, the earlier rule is the one that acts.
    ranks_.emplace(key_of(rule.left, rule.right), rank);
    if (vocabulary.contains(rule.left) && vocabulary.contains(rule.right)) {
        joined_.set(vocabulary.last_byte(rule.left) * 256u + vocabulary.first_byte(rule.right));
    }
}

}  // namespace Tokfen
