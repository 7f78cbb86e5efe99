#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/hashing/keyed_hash.hpp"
#include "tokenizer/types.hpp"
#include "tokenizer/words/added_token_cutting.hpp"

namespace Tokfen {

// A token matched in a text by its bytes before any encoding, such as
// "<|endoftext|>": it has an id of its own and is never learned from.
struct SpecialToken {
    ByteString bytes;
    TokenId id;
};

// Special tokens' bytes are the user's: hashed with the process's key, so no
// set of them can be made that piles up in one bucket.
struct KeyedBytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const { return keyed_hash(bytes, process_hash_key()); }
};

// The ids of special tokens by their bytes.
using SpecialTokenIds = std::unordered_map<std::string, TokenId, KeyedBytesHash, std::equal_to<>>;

// What a model looks its special tokens up in: their ids by their bytes, and
// a SpecialTokenSet of all of them to find them in texts. Each is built from
// the model's tokens when first needed and kept until they change; a model's
// special tokens are only ever added to, so how many there are says whether
// what was built is still theirs. What is built is never changed, only
// replaced: copies of a model share it, and threads read it as they like.
class SpecialTokenIndex {
public:
    SpecialTokenIndex() = default;
    SpecialTokenIndex(const SpecialTokenIndex& other);
    SpecialTokenIndex& operator=(const SpecialTokenIndex& other);

    // The ids of `tokens` (the model's special tokens) by their bytes.
    std::shared_ptr<const SpecialTokenIds> ids(std::span<const SpecialToken> tokens) const;
    // All of `tokens`, to be found in texts; building checks `cancel`.
    std::shared_ptr<const SpecialTokenSet> all(std::span<const SpecialToken> tokens, Cancellation& cancel) const;

    // Keeps `ids`, built aside for the model's `count` tokens (as adding
    // tokens does, before it adds them).
    void keep(std::shared_ptr<const SpecialTokenIds> ids, std::size_t count) noexcept;

private:
    template <typename Built>
    struct Kept {
        std::shared_ptr<const Built> built;
        std::size_t count = 0;  // of the model's tokens it was built from
    };
    // Guards the pointers only: building is done outside it, so that a
    // reader never waits for another's building (two may build the same,
    // and the first kept stays).
    mutable std::mutex mutex_;
    mutable Kept<SpecialTokenIds> ids_;
    mutable Kept<SpecialTokenSet> all_;
};

}  // namespace Tokfen
