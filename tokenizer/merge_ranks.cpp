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

void MergeRanks::drop_from(std::size_t kept, const std::vector<MergeRule>& merges,
                           const Vocabulary& vocabulary) noexcept {
    for (std::size_t rank = kept; rank < merges.size(); ++rank) {
        const auto found = ranks_.find(key_of(merges[rank].left, merges[rank].right));
        if (found != ranks_.end() && static_cast<std::size_t>(found->second) == rank) ranks_.erase(found);
    }
    // A byte pair may have been joined by a kept rule too: recount them.
    joined_.reset();
    for (std::size_t rank = 0; rank < kept; ++rank) {
        joined_.set(vocabulary.last_byte(merges[rank].left) * 256u + vocabulary.first_byte(merges[rank].right));
    }
}

}  // namespace Tokfen
