#pragma once

// Bit operations and checked arithmetic, spelled once: the standard's where
// it has them, the compiler's where it does not.

#include <bit>
#include <cstdint>
#include <type_traits>

namespace Tokfen {

// The index of the lowest set bit of a nonzero word.
inline unsigned lowest_set_bit(std::uint64_t word) { return static_cast<unsigned>(std::countr_zero(word)); }

// a + b and a * b into `result`; false, with `result` unspecified, when the
// true value does not fit.
template <typename Integer>
[[nodiscard]] bool checked_add(Integer a, Integer b, Integer& result) {
    static_assert(std::is_integral_v<Integer>);
    return !__builtin_add_overflow(a, b, &result);
}
template <typename Integer>
[[nodiscard]] bool checked_multiply(Integer a, Integer b, Integer& result) {
    static_assert(std::is_integral_v<Integer>);
    return !__builtin_mul_overflow(a, b, &result);
}

}  // namespace Tokfen
