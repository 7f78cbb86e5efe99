#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tokfen {

// The distinct words of a corpus with their counts. Entries are kept in the
// order in which each word first occurred, so training (and the way it
// settles ties) is the same on every platform and standard library.
class WordCounts {
public:
    using Entry = std::pair<const std::string, std::int64_t>;

    // Adds `times` occurrences of `word`, creating its entry at the end when new.
    void add(std::string_view word, std::int64_t times = 1);

    // Adds every entry of `later`, as if its text had followed this one's.
    void append(const WordCounts& later);

    std::int64_t count_of(std::string_view word) const;
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }

    // Entries in first-occurrence order.
    const std::vector<const Entry*>& entries() const { return order_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Node-based, so the entry addresses held in `order_` stay valid as it grows.
    std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>> table_;
    std::vector<const Entry*> order_;
};

}  // namespace Tokfen
