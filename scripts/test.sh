#!/usr/bin/env bash
# Sets Tokfen up and runs every test, each configuration built once:
#   1. the release artifacts (scripts/release.sh): the sdist, the wheel built
#      from it, made a manylinux wheel; checked in fresh environments
#      (scripts/check_packages.sh): the smoke test with the system's copies of
#      the libraries the wheel carries hidden, and exported tokenizer.json
#      files under tokenizers 0.2x and 1.x;
#   2. the Python module under pytest: that same wheel, installed into .venv;
#   3. the C++ tests of the core under CTest (GCC, -O2);
#   4. the same tests built with clang, AddressSanitizer and
#      UndefinedBehaviorSanitizer (-O1), and in the same build the libFuzzer
#      targets, each run for a short while (FUZZ_SECONDS each, default 20);
#   5. the same tests cross-compiled for 64-bit Windows (-O1) and run under
#      wine64, last and alone.
# Test builds carry no debug information beyond the line tables the
# sanitizers' reports need: it is much of a build's time, and a failing test
# is rerun by hand in a build configured for debugging.
# The builds run one after another, each on every core; the tests of a build
# run beside the next build, which runs at a lower priority and so takes the
# time they leave idle (pip, pytest and the fuzzers leave cores free). The C++ builds
# are unity builds (a few sources a translation unit). Each stage's wall and
# CPU time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
logs=$root/build/test-logs
test_started=$EPOCHREALTIME
rm -rf "$logs"
mkdir -p "$logs"
export PATH="$root/.venv/bin:$PATH"

# time_line NAME STARTED ENDED: a line of the closing table, from the output
# of `times` on stdin (its second line: the user and system CPU time of the
# shell's waited-for children). `times` must write to a file, not a pipe: in
# a pipeline it runs in a new process, which has no children yet.
time_line() {
  awk -v name="$1" -v started="$2" -v ended="$3" \
    'NR == 2 { n = split($0, t, /[ms ]+/); cpu = 0
       for (i = 1; i + 1 <= n; i += 2) cpu += t[i] * 60 + t[i + 1]
       printf "%-24s %7.0f s wall %7.0f s CPU\n", name, ended - started, cpu }'
}

# stage NAME COMMAND...: runs the command in a subshell, stopping at its
# first failing command, and adds its wall time and the CPU time of all it
# ran (user + system) to $logs/stage-times, failed or not.
stage() {
  local name=$1
  shift
  local started=$EPOCHREALTIME
  echo "== $name ($(date -u +%H:%M:%S), load $(cut -d' ' -f1 /proc/loadavg))"
  (
    set +e
    (
      set -e
      "$@"
    )
    status=$?
    times >"$logs/$name.cpu"
    time_line "$name" "$started" "$EPOCHREALTIME" <"$logs/$name.cpu" >>"$logs/stage-times"
    exit $status
  )
}

# A test command started in the background or under nohup inherits SIGINT,
# SIGQUIT or SIGHUP ignored, an ignored signal stays ignored across exec, and
# Python then installs no KeyboardInterrupt handler: the tests that send these
# signals (Ctrl-C to the command, to a long call) need their default back.
with_ctrl_c() { env --default-signal=INT,QUIT,HUP "$@"; }

# in_background NAME COMMAND...: a stage that runs beside what follows, its
# output kept for later; finish NAME waits for it and shows that output.
declare -A background=()
in_background() {
  local name=$1
  stage "$@" >"$logs/$name.log" 2>&1 &
  background[$name]=$!
}
failed=()
finish() {
  local name=$1
  if ! wait "${background[$name]}"; then failed+=("$name"); fi
  unset "background[$name]"
  cat "$logs/$name.log"
}
stop_background() { for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_background EXIT

# Builds yield the processor to the tests running beside them: some tests
# (Ctrl-C reaching a command half a second after it starts, say) expect a
# process to get going promptly, and a build takes only what is left over.
yield_to_tests() { renice -n 10 -p "$BASHPID" >/dev/null; }

configure() {  # build directory, then extra CMake arguments
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" "$@" >/dev/null
}
build_cpp_tests() {  # build directory, then extra CMake arguments
  local dir=$1
  shift
  # The command is not part of the C++ tests (pytest runs it, from the wheel).
  yield_to_tests
  configure "$dir" -DTOKFEN_BUILD_TESTS=ON -DTOKFEN_BUILD_CLI=OFF "$@"
  cmake --build "$dir"
}
run_ctest() {
  with_ctrl_c ctest --test-dir "$1" --output-on-failure -j 2
}

# Only the tools and packages here; the module comes from the wheel below.
# The tests' Python packages are installed while the wheel builds.
stage setup env TOKFEN_EXTRAS=release TOKFEN_MODULE=none scripts/setup.sh \
  clang-14 libclang-rt-14-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 libgtest-dev
in_background python-packages env TOKFEN_EXTRAS=test,dask TOKFEN_MODULE=none scripts/setup.sh
stage release scripts/release.sh build/dist
finish python-packages

python_tests() {
  python -m pip install -q --force-reinstall --no-deps build/dist/tokfen-*.whl
  with_ctrl_c python -m pytest tests/python -q
}
# The packaging checks first: pip's installs would slow the start of the
# command-line tests, some of which send Ctrl-C half a second in.
python_lane() {
  local status=0
  stage packages scripts/check_packages.sh build/dist &
  wait $! || status=1
  stage pytest python_tests &
  wait $! || status=1
  return $status
}
python_lane >"$logs/python.log" 2>&1 &
background[python]=$!

stage cpp-tests-build build_cpp_tests build/cpp-tests
in_background cpp-tests-run run_ctest build/cpp-tests

# One sanitized build serves the tests and the fuzzers: libFuzzer needs clang,
# whose sanitized builds are also the quicker, and the core's coverage
# instrumentation, which the fuzzers feed on, costs the tests little.
# -O1 is the optimisation the sanitizers are made for.
stage sanitized-build build_cpp_tests build/cpp-sanitized -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DTOKFEN_SANITIZE=ON -DTOKFEN_BUILD_FUZZERS=ON
finish cpp-tests-run

fuzz_run() {  # every target tests/fuzz/CMakeLists.txt builds, found by its name
  local targets=() binary
  for binary in build/cpp-sanitized/tests/fuzz/fuzz_*; do
    [[ -f $binary && -x $binary ]] && targets+=("$binary")
  done
  fuzz_target() {
    local target
    target=$(basename "$1")
    mkdir -p "build/cpp-sanitized/corpus/$target"
    # Regression inputs kept in the repository run first, then new ones are sought.
    local status=0
    "$1" -max_total_time="${FUZZ_SECONDS:-20}" -max_len=4096 -print_final_stats=0 \
      "build/cpp-sanitized/corpus/$target" "tests/fuzz/regressions" >"$logs/$target.log" 2>&1 || status=$?
    echo "$target: $(tail -n 1 "$logs/$target.log")"
    return $status
  }
  # Two at a time: each uses one core.
  local pids=() status=0 index
  for index in "${!targets[@]}"; do
    fuzz_target "${targets[$index]}" &
    pids+=($!)
    if ((${#pids[@]} == 2)); then
      wait "${pids[0]}" || status=1
      pids=("${pids[@]:1}")
    fi
  done
  for index in "${pids[@]}"; do wait "$index" || status=1; done
  return $status
}
windows_build() {
  yield_to_tests
  scripts/windows_tests.sh build
}
# The sanitized tests, then the fuzzers, beside the Windows build.
sanitized_lane() {
  local status=0
  stage sanitized-run run_ctest build/cpp-sanitized &
  wait $! || status=1
  stage fuzz-run fuzz_run &
  wait $! || status=1
  return $status
}
sanitized_lane >"$logs/sanitized.log" 2>&1 &
background[sanitized]=$!
stage windows-build windows_build
finish sanitized
echo "== packages, then pytest (ran in the background)"
finish python
# Last and alone: wine runs the tests on one core, timing included.
stage windows-run scripts/windows_tests.sh run

echo "== stage times (wall, CPU = user + system of all it ran; load now $(cut -d' ' -f1-3 /proc/loadavg))"
cat "$logs/stage-times"
times >"$logs/all.cpu"
time_line "all of it" "$test_started" "$EPOCHREALTIME" <"$logs/all.cpu"
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
