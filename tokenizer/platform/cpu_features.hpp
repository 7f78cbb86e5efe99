#pragma once

// Which processor-specific kernels this build holds, and whether the
// processor running it may use them, decided here for every kernel. A kernel
// written for a feature is compiled with TOKFEN_TARGET_AVX2 inside
// `#if TOKFEN_HAVE_AVX2_KERNEL`, beside a `_portable` twin that every
// processor runs; the caller picks with `has_avx2()`, and the tests compare
// the twins on every run.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOKFEN_HAVE_AVX2_KERNEL 1
#define TOKFEN_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define TOKFEN_HAVE_AVX2_KERNEL 0
#define TOKFEN_TARGET_AVX2
#endif

namespace Tokfen::platform {

// Whether the processor has AVX2 (asked once); false in a build without
// AVX2 kernels.
inline bool has_avx2() {
#if TOKFEN_HAVE_AVX2_KERNEL
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

}  // namespace Tokfen::platform
