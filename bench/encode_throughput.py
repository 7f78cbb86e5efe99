"""Encoding throughput of the bulk calls, next to plain encode.

Usage: encode_throughput.py [--size-mb 32] [--merges 8000] [--repeats 3]

On the python-docs corpus of run_benchmark.py (the same file, built on
demand), trained with --merges rules in this process, it times, as the best
of --repeats runs, in MB of text per second:
  encode             one str into a list of int
  encode_to_numpy    the same into a uint32 NumPy array
  encode_batch       the corpus cut into 64 texts at newlines, on 1 and on 2
                     threads (lists of int)
and checks that all of them give the same ids. run_benchmark.py measures the
same calls, in a process of their own.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import numpy  # noqa: E402,F401  (the bench extra; fail here rather than after training)

import Tokfen  # noqa: E402
from bulk_encode import time_bulk_calls  # noqa: E402
from corpora import MB, build_python_docs  # noqa: E402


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

    rows = time_bulk_calls(tokenizer, text, args.repeats)
    print("| call | s | MB/s |\n|---|---|---|")
    for row in rows:
        print(f"| {row['call']} | {row['seconds']:.3f} | {megabytes / row['seconds']:.1f} |")


if __name__ == "__main__":
    main()
