#!/usr/bin/env bash
# Cross-compiles the core, its C++ tests and the tokfen command for 64-bit
# Windows with MinGW-w64, runs the test binary under wine64, and checks that
# the command trains, encodes and decodes back to the same bytes there. Needs the Debian packages
# g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev and wine64 (scripts/test.sh
# installs them) and cmake and ninja on the PATH.
# Usage: scripts/windows_tests.sh [build|run] (both by default; the test
# command builds while other tests run, then runs these alone).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
steps=${1:-build run}
if [[ $steps == *build* ]]; then
  # {fmt} is header-only: its headers are taken from the build machine's
  # package, alone in a directory of their own (not the whole of /usr/include).
  # CLI11 and nlohmann/json, header-only too, likewise.
  mkdir -p "$build/fmt-headers" "$build/cli11-headers" "$build/json-headers"
  ln -sfn /usr/include/fmt "$build/fmt-headers/fmt"
  ln -sfn /usr/include/CLI "$build/cli11-headers/CLI"
  ln -sfn /usr/include/nlohmann "$build/json-headers/nlohmann"

  # -O1 without debug information: this build proves the code compiles and
  # passes on Windows, and most of a build's time goes to the optimiser and
  # the debug information.
  cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DTOKFEN_BUILD_TESTS=ON -DTOKFEN_BUILD_CLI=ON -DTOKFEN_BUILD_PYTHON=OFF -DTOKFEN_UNICODE_WORDS=OFF -DTOKFEN_PATTERNS=OFF -DTOKFEN_SHA256=OFF \
    -DTOKFEN_FMT_INCLUDE_DIR="$PWD/$build/fmt-headers" \
    -DTOKFEN_CLI11_INCLUDE_DIR="$PWD/$build/cli11-headers" \
    -DTOKFEN_JSON_INCLUDE_DIR="$PWD/$build/json-headers" \
    -DTOKFEN_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
  cmake --build "$build" --target tokfen_tests tokfen
fi
[[ $steps == *run* ]] || exit 0

# Wine's prefix lives outside the source tree: it links its drive Z: to /,
# which a walk of the tree (building an sdist) would follow into everything.
export WINEPREFIX=${TOKFEN_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/tokfen/wine-prefix} WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# One wine server for every run below, stopped at the end: a run that starts
# while the server of the run before it is shutting down loses its connection
# ("wine client error: recvmsg: Connection reset by peer").
wineserver -p
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
# Wine's own messages (setting up its prefix on first use) are noise here;
# the test binary's output and exit status are what count.
wine "$build/tests/cpp/tokfen_tests.exe" --gtest_brief=1 2> >(grep -v '^wine:' >&2)

# The command, end to end: a model trained from a small file, that file
# encoded (named, and on standard input) and decoded back (to a file, and
# to standard output), byte for byte what it was.
tokfen=$PWD/$build/tokfen.exe
smoke=$(mktemp -d "$PWD/$build/smoke.XXXXXX")
trap 'rm -rf "$smoke"; stop_wine' EXIT
cd "$smoke"
for _ in $(seq 200); do
  printf 'the cat sat on the mat; the dog ran after the cat.\n\tcafé, naïve, 日本語 \x00\xff tabs\tand  spaces\r\n'
done >corpus.txt
run() { wine "$tokfen" "$@" 2> >(grep -v '^wine:' >&2); }
run train corpus.txt --merges 50 --output model.tok --progress none
run info model.tok >info.txt
run export model.tok --format hf --output tokenizer.json
run export model.tok --format tiktoken --output model.tiktoken >tiktoken-settings.json
run encode --model model.tok --format u16 --output ids.u16 corpus.txt
run encode --model model.tok <corpus.txt >ids.txt
run decode --model model.tok --format u16 --output decoded.txt ids.u16
run decode --model model.tok <ids.txt >decoded-stdio.txt
cmp corpus.txt decoded.txt
cmp corpus.txt decoded-stdio.txt
grep -q '^rules: [1-9]' info.txt
grep -q '"pat_str"' tiktoken-settings.json
grep -q '"merges"' tokenizer.json
[[ $(wc -l <model.tiktoken) -gt 256 ]]
echo "tokfen.exe: trained, encoded and decoded back $(wc -c <corpus.txt) bytes"
