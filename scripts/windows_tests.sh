#!/usr/bin/env bash
# Cross-compiles the core and its C++ tests for 64-bit Windows with MinGW-w64
# and runs the test binary under wine64. Needs the Debian packages
# g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev and wine64 (scripts/test.sh
# installs them) and cmake and ninja on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
# {fmt} is header-only: its headers are taken from the build machine's
# package, alone in a directory of their own (not the whole of /usr/include).
mkdir -p "$build/fmt-headers"
ln -sfn /usr/include/fmt "$build/fmt-headers/fmt"

cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTOKFEN_BUILD_TESTS=ON -DTOKFEN_BUILD_PYTHON=OFF -DTOKFEN_UNICODE_WORDS=OFF \
  -DTOKFEN_FMT_INCLUDE_DIR="$PWD/$build/fmt-headers" \
  -DTOKFEN_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
cmake --build "$build" --target tokfen_tests

# Wine's prefix lives outside the source tree: it links its drive Z: to /,
# which a walk of the tree (building an sdist) would follow into everything.
export WINEPREFIX=${TOKFEN_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tokfen/wine-prefix} WINEDEBUG=-all
mkdir -p "$(dirname "$WINEPREFIX")"
# Wine's own messages (setting up its prefix on first use) are noise here;
# the test binary's output and exit status are what count.
wine "$build/tests/cpp/tokfen_tests.exe" --gtest_brief=1 2> >(grep -v '^wine:' >&2)
