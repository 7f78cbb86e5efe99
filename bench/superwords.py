"""Superword models against classic ones: tokens per byte of held-out text
at the same vocabulary size, training time and peak memory of the two-stage
run against the classic run, and encode speed.

    .venv/bin/python bench/superwords.py [--size-mb 40] [--sizes 32000,64000,128000]
                                         [--fractions 0.8,0.9] [--compare-size 64000]

The corpus is the python-docs corpus (pydoc's topics, then the standard
library's sources) cut into blocks of about 64 KB; every 20th block is held
out for measuring and the others are trained on, with the o200k word rule.
Each training runs in a process of its own, which reports its wall and CPU
time and its peak resident memory (VmHWM).

The classic model of each size is the first rules of the largest classic
model (training n rules learns the first n of any longer training). A
superword model of n rules with t = fraction x n is that classic prefix of t
rules trained on into its second stage: the same rules as a two-stage run
from scratch. Its time there is the second stage's alone; the full
two-stage runs are timed at --compare-size, beside a classic run of that
size."""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from corpora import build_python_docs  # noqa: E402
from locations import WORK  # noqa: E402
from measure import peak_rss_mb  # noqa: E402

BLOCK = 1 << 16
OUT = WORK / "superwords"


def blocks_of(path: pathlib.Path):
    """The corpus in blocks of about 64 KB, each ending at a line break, as
    (trained, held_out) lists of str."""
    text = path.read_text(encoding="utf-8")
    blocks, at = [], 0
    while at < len(text):
        end = text.find("\n", at + BLOCK)
        end = len(text) if end < 0 else end + 1
        blocks.append(text[at:end])
        at = end
    trained = [b for k, b in enumerate(blocks) if k % 20 != 19]
    held_out = [b for k, b in enumerate(blocks) if k % 20 == 19]
    return trained, held_out


def varint(value: int) -> bytes:
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def o200k_model_state(rules) -> bytes:
    """The saved form (version 2) of a model of `rules` with the o200k word
    rule and no special tokens."""
    body = b"".join(varint(left) + varint(right) for left, right in rules) + bytes([4]) + varint(0)
    content = b"\x89TOKFEN\n" + struct.pack("<IIQ", 2, len(rules), len(body)) + body
    return content + struct.pack("<I", zlib.crc32(content))


def train_one(args) -> None:
    """In a process of its own: one training, its figures printed as JSON."""
    from Tokfen import BytePairEncoder

    trained, _ = blocks_of(build_python_docs(args.size_mb))
    model = BytePairEncoder()
    if args.start:
        model.load(args.start)
    after = args.after if args.after >= 0 else None
    cpu0, wall0 = time.process_time(), time.perf_counter()
    model.train_from_iterator(trained, args.rules, word_rule="o200k", superwords_after=after)
    wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
    model.save(args.output)
    print(json.dumps({"wall": wall, "cpu": cpu, "peak_mb": peak_rss_mb(), "rules": len(model.merges)}))


def run_training(args, rules: int, after: int, output: pathlib.Path, start: pathlib.Path | None = None) -> dict:
    command = [sys.executable, __file__, "--train-one", "--size-mb", str(args.size_mb), "--rules", str(rules),
               "--after", str(after), "--output", str(output)]
    if start is not None:
        command += ["--start", str(start)]
    result = subprocess.run(command, capture_output=True, text=True, check=True)
    return json.loads(result.stdout.strip().splitlines()[-1])


def encode_speeds(models: dict, text: str, rounds: int = 5) -> dict:
    """MB per CPU second of encode over `text` in one call, best of `rounds`
    rounds that take the models in turn (the machine may be shared: CPU time
    and alternation keep the comparison fair)."""
    best = dict.fromkeys(models, float("inf"))
    for _ in range(rounds):
        for name, model in models.items():
            start = time.process_time()
            model.encode(text)
            best[name] = min(best[name], time.process_time() - start)
    return {name: len(text.encode()) / seconds / 1e6 for name, seconds in best.items()}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mb", type=float, default=40)
    parser.add_argument("--sizes", default="32000,64000,128000")
    parser.add_argument("--fractions", default="0.8,0.9")
    parser.add_argument("--compare-size", type=int, default=64000)
    parser.add_argument("--train-one", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--rules", type=int, default=0, help=argparse.SUPPRESS)
    parser.add_argument("--after", type=int, default=-1, help=argparse.SUPPRESS)
    parser.add_argument("--output", default="", help=argparse.SUPPRESS)
    parser.add_argument("--start", default="", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.train_one:
        train_one(args)
        return

    from Tokfen import BytePairEncoder

    sizes = [int(s) for s in args.sizes.split(",")]
    fractions = [float(f) for f in args.fractions.split(",")]
    OUT.mkdir(parents=True, exist_ok=True)
    corpus = build_python_docs(args.size_mb)
    trained, held_out = blocks_of(corpus)
    held_text = "".join(held_out)
    held_bytes = len(held_text.encode())
    print(f"corpus: {corpus.name}, {sum(len(b.encode()) for b in trained) / 1e6:.1f} MB trained on, "
          f"{held_bytes / 1e6:.2f} MB held out; {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")

    def loaded(path):
        model = BytePairEncoder()
        model.load(str(path))
        return model

    # The full runs, compared: classic and two-stage at the same size.
    compared = {}
    classic_path = OUT / f"classic-{args.compare_size}.tok"
    compared["classic"] = run_training(args, args.compare_size, -1, classic_path)
    for fraction in fractions:
        after = int(args.compare_size * fraction)
        compared[fraction] = run_training(args, args.compare_size, after, OUT / f"full-{args.compare_size}-{after}.tok")
    print(f"\ntraining {args.compare_size} rules: wall s / CPU s / peak MB")
    base = compared["classic"]
    for name, figures in compared.items():
        label = "classic" if name == "classic" else f"superwords t={name:.0%}"
        print(f"  {label:22} {figures['wall']:7.1f} {figures['cpu']:7.1f} {figures['peak_mb']:8.0f}   "
              f"x{figures['wall'] / base['wall']:.2f} time, x{figures['peak_mb'] / base['peak_mb']:.2f} memory")

    # Tokens per byte at each size, the superword models continued from the
    # largest classic model's prefix.
    largest = max(sizes)
    largest_path = classic_path if largest == args.compare_size else OUT / f"classic-{largest}.tok"
    if largest != args.compare_size:
        run_training(args, largest, -1, largest_path)
    classic_rules = loaded(largest_path).merges
    print("\nheld-out tokens per byte (fewer is better)")
    print(f"  {'rules':>7} {'classic':>8} " + " ".join(f"{'t=' + format(f, '.0%'):>16}" for f in fractions))
    timed = {}
    for size in sizes:
        prefix = OUT / f"classic-prefix-{size}.tok"
        prefix.write_bytes(o200k_model_state(classic_rules[:size]))
        classic = loaded(prefix)
        classic_tpb = len(classic.encode(held_text)) / held_bytes
        row = [f"  {size:>7} {classic_tpb:8.4f} "]
        for fraction in fractions:
            after = int(size * fraction)
            if size == args.compare_size:
                model = loaded(OUT / f"full-{size}-{after}.tok")
            else:
                start = OUT / f"prefix-{after}.tok"
                start.write_bytes(o200k_model_state(classic_rules[:after]))
                path = OUT / f"continued-{size}-{after}.tok"
                run_training(args, size - after, after, path, start)
                model = loaded(path)
            tpb = len(model.encode(held_text)) / held_bytes
            row.append(f"{tpb:8.4f} ({(tpb / classic_tpb - 1):+.1%})")
            if size == args.compare_size:
                timed[fraction] = model
        if size == args.compare_size:
            timed = {"classic": classic, **timed}
        print(" ".join(row))
    speeds = encode_speeds(timed, held_text)
    print(f"\nencode speed at {args.compare_size} rules, held-out text in one call (MB per CPU second, best of 5)")
    for name, speed in speeds.items():
        label = "classic" if name == "classic" else f"superwords t={name:.0%}"
        print(f"  {label:22} {speed:7.2f}   x{speed / speeds['classic']:.2f}")


if __name__ == "__main__":
    main()
