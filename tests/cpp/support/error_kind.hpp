#pragma once

#include <optional>

#include "tokenizer/error.hpp"

namespace Tokfen {

// The kind of the Error `action` throws; nothing when it throws none.
template <typename Action>
std::optional<ErrorKind> error_kind_of(Action&& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.kind();
    }
    return std::nullopt;
}

}  // namespace Tokfen
