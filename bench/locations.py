"""Where the benchmark keeps its inputs and outputs."""

import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
RESULTS = ROOT / "bench" / "results"
WORK = ROOT / "build" / "bench"  # corpora, rules and the C++ helper: large, rebuilt on demand
