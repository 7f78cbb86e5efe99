#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen {

// The ids of several texts, one text's after another in one buffer: a batch
// of short texts is encoded and handed on without a vector per text.
struct EncodedTexts {
    std::vector<TokenId> ids;
    // Where each text's ids end in `ids`, in the texts' order.
    std::vector<std::size_t> ends;

    std::size_t count() const { return ends.size(); }
    std::span<const TokenId> of(std::size_t k) const {
        const std::size_t begin = k == 0 ? 0 : ends[k - 1];
        return std::span<const TokenId>(ids).subspan(begin, ends[k] - begin);
    }
    // Closes the current text: the ids appended since the last end are its.
    void end_text() { ends.push_back(ids.size()); }
};

}  // namespace Tokfen
