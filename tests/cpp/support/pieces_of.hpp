#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Tokfen {

// The pieces of `text` that a splitter's piece ends mark.
inline std::vector<std::string> pieces_of(std::string_view text, const std::vector<std::size_t>& ends) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        pieces.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

}  // namespace Tokfen
