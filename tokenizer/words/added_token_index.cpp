/*
 * Keeps two lookups over a model's special tokens and hands them out as shared pointers. Both
 * getters look under the lock, build with it released, then lock again to store. A stored lookup
 * counts as current while its token count equals the number of tokens the caller passes.
 */
#include "tokenizer/words/added_token_index.hpp"

#include <vector>

namespace Tokfen {

SpecialTokenIndex::SpecialTokenIndex(const SpecialTokenIndex& other) {
    std::lock_guard lock(other.mutex_);
    ids_ = other.ids_;
    all_ = other.all_;
}

SpecialTokenIndex& SpecialTokenIndex::operator=(const SpecialTokenIndex& other) {
    if (this == &other) return *this;
    // Takes both mutexes without deadlock, even when two threads assign a to b and b to a at once.
    std::scoped_lock lock(mutex_, other.mutex_);
    ids_ = other.ids_;
    all_ = other.all_;
    return *this;
}

std::shared_ptr<const SpecialTokenIds> SpecialTokenIndex::ids(std::span<const SpecialToken> tokens) const {
    {
        std::lock_guard lock(mutex_);
        if (ids_.built && ids_.count == tokens.size()) return ids_.built;
    }
    auto built = std::make_shared<SpecialTokenIds>();
    built->reserve(tokens.size());
    // When two tokens have the same bytes, emplace keeps the id of the first.
    for (const SpecialToken& token : tokens) built->emplace(std::string(token.bytes.begin(), token.bytes.end()), token.id);
    std::lock_guard lock(mutex_);
    if (!ids_.built || ids_.count != tokens.size()) ids_ = {std::move(built), tokens.size()};
    return ids_.built;
}

std::shared_ptr<const SpecialTokenSet> SpecialTokenIndex::all(std::span<const SpecialToken> tokens,
                                                              Cancellation& cancel) const {
    {
        std::lock_guard lock(mutex_);
        if (all_.built && all_.count == tokens.size()) return all_.built;
    }
    std::vector<std::string_view> bytes;
    bytes.reserve(tokens.size());
    for (const SpecialToken& token : tokens) {
        bytes.emplace_back(reinterpret_cast<const char*>(token.bytes.data()), token.bytes.size());
    }
    // A throw here leaves all_ as it was, since nothing is stored before the build is complete.
    auto built = std::make_shared<const SpecialTokenSet>(std::span<const std::string_view>(bytes), cancel);
    std::lock_guard lock(mutex_);
    if (!all_.built || all_.count != tokens.size()) all_ = {std::move(built), tokens.size()};
    return all_.built;
}

void SpecialTokenIndex::keep(std::shared_ptr<const SpecialTokenIds> ids, std::size_t count) noexcept {
    std::lock_guard lock(mutex_);
    // Replaces whatever is held, with no count test as in ids().
    ids_ = {std::move(ids), count};
}

}  // namespace Tokfen
