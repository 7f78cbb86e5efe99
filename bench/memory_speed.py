"""The memory-speed rows: reading against `wc -w`, encoding into a list and
into NumPy, every word rule on one thread and on two, training many distinct
words, and 1 GB of text trained end to end.

Usage: memory_speed.py [--quick] [--runs 3]

Every figure is the best of --runs runs, each in a fresh process, run one
after the other (and alternately where two things are compared), with the
files in the page cache. CPU time is printed beside wall time: on a shared
machine it tells a busy spell from a slow run. Corpora go to build/bench/.
"""

from __future__ import annotations

import argparse
import filecmp
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from corpora import build_python_docs, repeated_corpus  # noqa: E402
from hostile_corpora import WORK as HOSTILE_WORK  # noqa: E402
from hostile_corpora import random_words  # noqa: E402

PYTHON = sys.executable
TOKFEN = pathlib.Path(sys.executable).parent / "tokfen"

# Each child times its own call and reports its peak RSS.
TRAIN = """
import json, sys, time, Tokfen
t = Tokfen.BytePairEncoder()
wall, cpu = time.perf_counter(), time.process_time()
t.train(sys.argv[1], int(sys.argv[2]), False)
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
peak = int(open("/proc/self/status").read().split("VmHWM:")[1].split()[0]) / 1024
if len(sys.argv) > 3:
    t.save(sys.argv[3])
print(json.dumps({"wall": wall, "cpu": cpu, "peak_mb": peak}))
"""

ENCODE = """
import json, sys, time, Tokfen
t = Tokfen.BytePairEncoder()
t.load(sys.argv[1])
text = open(sys.argv[2], encoding="utf-8").read()
call = t.encode if sys.argv[3] == "encode" else t.encode_to_numpy
call(text[:1000])
best = (float("inf"), 0.0)
for _ in range(int(sys.argv[4])):
    wall, cpu = time.perf_counter(), time.process_time()
    ids = call(text)
    best = min(best, (time.perf_counter() - wall, time.process_time() - cpu))
    del ids
print(json.dumps({"wall": best[0], "cpu": best[1]}))
"""


def child(code: str, *args) -> dict:
    out = subprocess.run([PYTHON, "-c", code, *map(str, args)], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def best_of(runs: int, measure) -> dict:
    return min((measure() for _ in range(runs)), key=lambda row: row["wall"])


def timed_process(command: list[str], env=None) -> dict:
    usage = os.times()
    start = time.perf_counter()
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - start
    after = os.times()
    return {"wall": wall, "cpu": (after.children_user - usage.children_user) + (after.children_system - usage.children_system)}


def warm(path: pathlib.Path) -> None:
    with open(path, "rb", buffering=0) as file:
        while file.read(1 << 24):
            pass


def mbps(path: pathlib.Path, row: dict) -> str:
    size = path.stat().st_size / 1e6
    return f"{row['wall']:.2f} s ({size / row['wall']:.0f} MB/s), CPU {row['cpu']:.2f} s"


def reading(path: pathlib.Path, runs: int) -> None:
    warm(path)
    env = {**os.environ, "LC_ALL": "C"}
    wc, tokfen = [], []
    for _ in range(runs):
        wc.append(timed_process(["wc", "-w", str(path)], env=env))
        tokfen.append(child(TRAIN, path, 0))
    wc_best = min(wc, key=lambda r: r["wall"])
    tokfen_best = min(tokfen, key=lambda r: r["wall"])
    print(f"\n1. Reading and counting {path.stat().st_size / 1e6:.0f} MB with the delimiter rule:")
    print(f"   LC_ALL=C wc -w (whole process): {mbps(path, wc_best)}")
    print(f"   train(path, 0, False) (the call): {mbps(path, tokfen_best)}, peak {tokfen_best['peak_mb']:.0f} MB")
    print(f"   Tokfen's time over wc's: {tokfen_best['wall'] / wc_best['wall']:.2f} (goal: at most 0.3)")


def encoding(corpus: pathlib.Path, runs: int, scratch: pathlib.Path, merges: int) -> None:
    model = scratch / "model.tokfen"
    child(TRAIN, corpus, merges, model)
    print(f"\n2. Encoding {corpus.stat().st_size / 1e6:.0f} MB of python-docs at {merges:,} rules, one thread"
          f" (best of {runs} calls in one process, best process of {runs}):")
    for call, goal in (("encode", 150), ("encode_to_numpy", 250)):
        row = best_of(runs, lambda: child(ENCODE, model, corpus, call, runs))
        print(f"   {call}: {mbps(corpus, row)} (goal: {goal} MB/s)")


def word_rules(path: pathlib.Path, runs: int, scratch: pathlib.Path) -> None:
    warm(path)
    print(f"\n3. Reading {path.stat().st_size / 1e6:.0f} MB with each word rule (`tokfen train --merges 0`): "
          "a file on two threads, the same bytes through a pipe on one:")
    for rule in ("delimiters", "unicode", "gpt2", "cl100k", "o200k"):
        two, one = [], []
        for _ in range(runs):
            base = [str(TOKFEN), "train", "--merges", "0", "--word-rule", rule, "--output"]
            two.append(timed_process([*base, str(scratch / "two.tok"), str(path)]))
            one.append(pipe_process([*base, str(scratch / "one.tok"), "/dev/stdin"], path))
        same = filecmp.cmp(scratch / "two.tok", scratch / "one.tok", shallow=False)
        two_best = min(two, key=lambda r: r["wall"])
        one_best = min(one, key=lambda r: r["wall"])
        print(f"   {rule}: one thread {mbps(path, one_best)}; two threads {mbps(path, two_best)}; "
              f"{one_best['wall'] / two_best['wall']:.2f}x (goal 1.8x); models {'identical' if same else 'DIFFER'}")


def pipe_process(command: list[str], path: pathlib.Path) -> dict:
    usage = os.times()
    start = time.perf_counter()
    cat = subprocess.Popen(["cat", str(path)], stdout=subprocess.PIPE)
    subprocess.run(command, check=True, stdin=cat.stdout, stdout=subprocess.DEVNULL)
    cat.stdout.close()
    cat.wait()
    wall = time.perf_counter() - start
    after = os.times()
    return {"wall": wall, "cpu": (after.children_user - usage.children_user) + (after.children_system - usage.children_system)}


def distinct_words(runs: int, quick: bool) -> None:
    count = 150_000 if quick else 1_500_000
    HOSTILE_WORK.mkdir(parents=True, exist_ok=True)
    corpus = random_words(HOSTILE_WORK / f"random-words-{count}.txt", count)
    warm(corpus)
    print(f"\n4. {count:,} random words ({corpus.stat().st_size / 1e6:.1f} MB), one thread:")
    rows = {}
    for merges in (0, 50_000, 400_000) if not quick else (0, 5_000, 40_000):
        rows[merges] = best_of(runs, lambda: child(TRAIN, corpus, merges))
        print(f"   {merges:,} rules: {rows[merges]['wall']:.2f} s, CPU {rows[merges]['cpu']:.2f} s, "
              f"peak {rows[merges]['peak_mb']:.0f} MB")
    low, high = sorted(rows)[1:]
    print(f"   {low:,} rules over reading: {rows[low]['wall'] / rows[0]['wall']:.1f}x (goal: at most 3x); "
          f"{high:,} over {low:,}: {rows[high]['wall'] / rows[low]['wall']:.2f}x (goal: at most 1.5x)")


def end_to_end(source: pathlib.Path, runs: int, size_mb: float, merges: int) -> None:
    corpus = repeated_corpus(source, size_mb)
    warm(corpus)
    print(f"\n5. {corpus.stat().st_size / 1e6:.0f} MB (python-docs repeated) trained to {merges:,} rules, two threads:")
    for rules in (0, merges):
        row = best_of(runs, lambda: child(TRAIN, corpus, rules))
        print(f"   {rules:,} rules: {row['wall']:.2f} s, CPU {row['cpu']:.2f} s, peak {row['peak_mb']:.0f} MB"
              + (" (goal: at most 3 s)" if rules else ""))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small inputs, for a check that it runs")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    source = build_python_docs(2 if args.quick else 40)
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = pathlib.Path(scratch_name)
        reading(repeated_corpus(source, 64 if args.quick else 300), args.runs)
        encoding(source, args.runs, scratch, 1000 if args.quick else 8000)
        word_rules(repeated_corpus(source, 20 if args.quick else 300), args.runs, scratch)
        distinct_words(args.runs, args.quick)
        end_to_end(source, args.runs, 64 if args.quick else 1000, 1000 if args.quick else 32000)


if __name__ == "__main__":
    main()
