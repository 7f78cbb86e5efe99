#!/usr/bin/env bash
# Sets Tokfen up and runs its main job: the demo in scripts/demo.py.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec .venv/bin/python scripts/demo.py "$@"
