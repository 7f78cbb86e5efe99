#!/usr/bin/env bash
# Sets Tokfen up, installs the benchmark's peers (the `bench` extra) into .venv
# and runs the benchmark. Arguments go to run_benchmark.py, e.g. --quick.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
.venv/bin/python -m pip install -q -e ".[bench]"
exec .venv/bin/python bench/run_benchmark.py "$@"
