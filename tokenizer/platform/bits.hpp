#pragma once

// Bit operations, checked arithmetic and inlining hints, spelled once: the
// standard's where it has them, the compiler's where it does not.

#include <bit>
#include <cstdint>
#include <type_traits>

// On a function or lambda that a hot loop calls: inline it whatever the
// compiler's estimate of its size.
#define TOKFEN_ALWAYS_INLINE __attribute__((always_inline))
// On a rarely taken path: keep it out of the loop that calls it.
#define TOKFEN_NEVER_INLINE __attribute__((noinline))
// Asks for the cache line at an address ahead of its use; only a hint.
#define TOKFEN_PREFETCH(address) __builtin_prefetch(address)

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
