"""How fast Tokfen reads a large file, against `wc -w` reading the same one.

Both are whole processes run one after the other, alternately, on a file
already in the page cache: `LC_ALL=C wc -w FILE`, and a Python worker that
calls BytePairEncoder().train(FILE, 0, False), which reads the file and counts
its words and learns no rule. Each keeps its best wall time."""

from __future__ import annotations

import os
import pathlib

from corpora import MB
from measure import run_measured, run_worker

TARGET_RATIO = 0.3  # Tokfen's time over wc's that the reading should reach


def warm_page_cache(path: pathlib.Path) -> None:
    with open(path, "rb", buffering=0) as file:
        while file.read(1 << 24):
            pass


def measure_reading(path: pathlib.Path, runs: int, scratch: pathlib.Path) -> dict:
    warm_page_cache(path)
    # In the C locale wc looks at bytes and decodes no multi-byte character: its fastest way.
    env = {**os.environ, "LC_ALL": "C"}
    log = scratch / "wc.log"
    wc_best = tokfen_call = tokfen_process = float("inf")
    tokfen_rss = 0.0
    for _ in range(runs):
        wall, _ = run_measured(["wc", "-w", str(path)], log, env=env)
        wc_best = min(wc_best, wall)
        row = run_worker("read_tokfen", scratch, corpus=str(path))
        tokfen_call = min(tokfen_call, row["seconds"])
        tokfen_process = min(tokfen_process, row["process_seconds"])
        tokfen_rss = max(tokfen_rss, row["peak_rss_mb"])
    mb = path.stat().st_size / MB
    return {
        "path": str(path),
        "mb": mb,
        "runs": runs,
        "wc_words": int(log.read_text().split()[0]),
        "wc_seconds": wc_best,
        "tokfen_call_seconds": tokfen_call,
        "tokfen_process_seconds": tokfen_process,
        "tokfen_peak_rss_mb": tokfen_rss,
        "ratio_call": tokfen_call / wc_best,
        "ratio_process": tokfen_process / wc_best,
        "target_ratio": TARGET_RATIO,
    }
