#!/usr/bin/env bash
# Builds a wheel (pip wheel .) and an sdist (python -m build --sdist), installs
# each into a fresh virtual environment and runs tests/packaging/smoke.py there,
# from a scratch directory with no source tree around. Needs scripts/setup.sh
# to have run (the `build` package comes with the test extra).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
python=$root/.venv/bin/python
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

quietly() {  # runs a command, showing its output only when it fails
  local log=$scratch/log
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

echo "building the wheel and the sdist"
quietly "$python" -m pip wheel . --no-deps -w "$scratch/wheel"
quietly "$python" -m build --sdist -o "$scratch/sdist" .

for artifact in "$scratch"/wheel/*.whl "$scratch"/sdist/*.tar.gz; do
  name=$(basename "$artifact")
  echo "installing $name into a fresh environment"
  venv=$scratch/venv-${name%%.*}-$RANDOM
  "$python" -m venv "$venv"
  quietly "$venv/bin/python" -m pip install "$artifact"
  (cd "$scratch" && "$venv/bin/python" "$root/tests/packaging/smoke.py")
done
