#pragma once

#include <string_view>
#include <vector>

#include "tokenizer/types.hpp"

namespace Tokfen {

// One base token per byte, in byte order: byte b becomes id b read unsigned.
std::vector<TokenId> text_to_tokens(std::string_view bytes);

}  // namespace Tokfen
