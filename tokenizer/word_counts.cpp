#include "tokenizer/word_counts.hpp"

namespace Tokfen {

void WordCounts::add(std::string_view word, std::int64_t times) {
    auto found = table_.find(word);
    if (found != table_.end()) {
        found->second += times;
        return;
    }
    auto inserted = table_.emplace(std::string(word), times).first;
    order_.push_back(&*inserted);
}

void WordCounts::append(const WordCounts& later) {
    for (const Entry* entry : later.order_) {
        add(entry->first, entry->second);
    }
}

std::int64_t WordCounts::count_of(std::string_view word) const {
    auto found = table_.find(word);
    return found == table_.end() ? 0 : found->second;
}

}  // namespace Tokfen
