"""How fast Tokfen reads a large file and counts its words with a named word
rule (cl100k by default), learning no rule.

On the reading-rate file, already in the page cache, alternately, best of
`runs` each:
  - the module on one thread: train_from_iterator over the file's blocks
    with 0 cycles (the call alone, timed inside a fresh process);
  - the command, `tokfen train --word-rule RULE --merges 0`, whole process:
    it counts a file of 16 MB or more in two halves on two threads;
  - the same command pinned to one core with `taskset -c 0` (when taskset is
    there), to show what the second thread brings."""

from __future__ import annotations

import pathlib
import shutil
import sys

from corpora import MB
from measure import run_measured, run_worker
from reading_rate import warm_page_cache

TWO_THREAD_GOAL_MB_S = 150.0


def tokfen_command() -> str:
    beside = pathlib.Path(sys.executable).with_name("tokfen")
    found = str(beside) if beside.exists() else shutil.which("tokfen")
    if not found:
        raise RuntimeError("the tokfen command is not installed (pip install -e . puts it beside the interpreter)")
    return found


def measure_pattern_reading(path: pathlib.Path, rule: str, runs: int, scratch: pathlib.Path) -> dict:
    warm_page_cache(path)
    command = [tokfen_command(), "train", "--word-rule", rule, "--merges", "0", "--progress", "none",
               "--output", str(scratch / f"reading-{rule}.model"), str(path)]
    readers = {"module": [], "command": [], "command, one core": []}
    taskset = shutil.which("taskset")
    if not taskset:
        del readers["command, one core"]
    log = scratch / f"reading-{rule}.log"
    for _ in range(runs):
        readers["module"].append(run_worker("read_tokfen_pattern", scratch, corpus=str(path), rule=rule)["seconds"])
        readers["command"].append(run_measured(command, log)[0])
        if taskset:
            readers["command, one core"].append(run_measured([taskset, "-c", "0", *command], log)[0])
    return {"rule": rule, "mb": path.stat().st_size / MB, "runs": runs,
            "best_seconds": {reader: min(times) for reader, times in readers.items()},
            "goal_mb_s": TWO_THREAD_GOAL_MB_S}
