#!/usr/bin/env bash
# Sets Tokfen up and runs its main job: training on a corpus (scripts/train_demo.py).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec .venv/bin/python scripts/train_demo.py "$@"
