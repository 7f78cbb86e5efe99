#include "tokenizer/pair_selection.hpp"

#include <unordered_map>

namespace Tokfen {

TokenPair most_frequent_pair(const std::vector<TrainingWord>& words) {
    std::unordered_map<TokenPair, std::int64_t, TokenPairHash> totals;
    std::int64_t best_total = 0;
    TokenPair best = no_pair;
    for (const TrainingWord& word : words) {
        const std::vector<TokenId>& tokens = word.tokens;
        for (std::size_t j = 0; j + 1 < tokens.size(); ++j) {
            const TokenPair pair{tokens[j], tokens[j + 1]};
            const std::int64_t total = (totals[pair] += word.count);
            // Strictly greater: a later pair that only ties does not displace
            // the one that reached the total first.
            if (total > best_total) {
                best_total = total;
                best = pair;
            }
        }
    }
    return best;
}

}  // namespace Tokfen
