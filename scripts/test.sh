#!/usr/bin/env bash
# Sets Tokfen up and runs every test:
#   1. the C++ core under CTest,
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. the same tests cross-compiled for 64-bit Windows and run under wine64,
#   4. a short run of each libFuzzer target (FUZZ_SECONDS each, default 20),
#   5. the Python module under pytest,
#   6. a wheel and an sdist, each installed into a fresh environment and smoke-tested.
set -euo pipefail
cd "$(dirname "$0")/.."
TOKFEN_EXTRAS=test,dask scripts/setup.sh clang-14 libclang-rt-14-dev \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
export PATH="$PWD/.venv/bin:$PATH"

configure_and_test() {  # build directory, then extra CMake arguments
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOKFEN_BUILD_TESTS=ON "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure
}

echo "== C++ tests"
configure_and_test build/cpp-tests
echo "== C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_test build/cpp-sanitized -DTOKFEN_SANITIZE=ON

echo "== the core and its C++ tests built for 64-bit Windows (MinGW-w64), run under wine64"
scripts/windows_tests.sh

echo "== fuzzing, ${FUZZ_SECONDS:-20} s per target"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTOKFEN_BUILD_FUZZERS=ON >/dev/null
cmake --build build/fuzz
# Every target tests/fuzz/CMakeLists.txt builds, found by its name.
for binary in build/fuzz/tests/fuzz/fuzz_*; do
  [[ -f $binary && -x $binary ]] || continue
  target=$(basename "$binary")
  mkdir -p "build/fuzz/corpus/$target"
  # Regression inputs kept in the repository run first, then new ones are sought.
  "$binary" -max_total_time="${FUZZ_SECONDS:-20}" -max_len=4096 -print_final_stats=0 \
    "build/fuzz/corpus/$target" "tests/fuzz/regressions" 2>&1 | tail -n 1
done

echo "== Python tests"
python -m pytest tests/python -q

echo "== wheel and sdist, each installed into a fresh environment"
scripts/check_packages.sh
