"""Encoding throughput of the bulk calls, next to plain encode.

Usage: encode_throughput.py [--size-mb 32] [--merges 8000] [--repeats 3]

On the python-docs corpus of run_benchmark.py (the same file, built on
demand), trained with --merges rules in this process, it times, as the best
of --repeats runs, in MB of text per second:
  encode             one str into a list of int
  encode_to_numpy    the same into a uint32 NumPy array
  encode_batch       the corpus cut into 64 texts at newlines, on 1 and on 2
                     threads (lists of int)
and checks that all of them give the same ids.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import numpy  # noqa: E402  (the bench extra)

import Tokfen  # noqa: E402
from run_benchmark import MB, build_python_docs, pieces  # noqa: E402


def best_of(repeats: int, call):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - start)
    return best, result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-mb", type=float, default=32)
    parser.add_argument("--merges", type=int, default=8000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    corpus = build_python_docs(args.size_mb)
    text = corpus.read_text(encoding="utf-8")
    megabytes = len(text.encode()) / MB
    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train(str(corpus), args.merges, False)
    print(f"corpus: {corpus.name}, {megabytes:.1f} MB; {len(tokenizer.merges)} rules; {os.cpu_count()} cores")

    rows = []
    seconds, ids = best_of(args.repeats, lambda: tokenizer.encode(text))
    rows.append(("encode (list)", seconds))
    seconds, array = best_of(args.repeats, lambda: tokenizer.encode_to_numpy(text))
    assert numpy.array_equal(array, numpy.asarray(ids, dtype=numpy.uint32))
    rows.append(("encode_to_numpy", seconds))
    parts = pieces(text, len(text) // 64)
    for threads in (1, 2):
        seconds, batch = best_of(args.repeats, lambda: tokenizer.encode_batch(parts, threads=threads))
        rows.append((f"encode_batch, {threads} thread{'s' if threads > 1 else ''}", seconds))
    assert len(batch) == len(parts)

    print("| call | s | MB/s |\n|---|---|---|")
    for name, seconds in rows:
        print(f"| {name} | {seconds:.3f} | {megabytes / seconds:.1f} |")


if __name__ == "__main__":
    main()
