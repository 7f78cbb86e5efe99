"""Training on corpora made to hurt: time and peak memory per case.

Usage: hostile_corpora.py [--quick] [--only rules,long-word,flood]

  rules      1.5 million random lowercase words (2-12 letters, 16.5 MB) trained
             with 50k, 100k, 200k and 400k cycles: the time per rule should
             stay flat as rules grow.
  long-word  one random hex word with no delimiter (200 KB and 1 MB) trained to
             exhaustion: peak memory should grow linearly with the word.
  flood      160k distinct 8-byte words whose hashes, under an unkeyed
             multiply-xorshift hash, share their low 20 bits, against 160k
             random words of the same shape.

Each case runs in a fresh process: wall time of the whole process, and its
peak RSS (VmHWM) as it reports it at the end. Corpora are written to build/bench/hostile.
"""

from __future__ import annotations

import argparse
import pathlib
import random
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "bench" / "hostile"
MASK64 = (1 << 64) - 1

# The child reports its own peak: a forked child's rusage starts from the
# parent's peak, which would hide a smaller one.
TRAIN = """
import resource, sys, Tokfen
t = Tokfen.BytePairEncoder()
t.train(sys.argv[1], int(sys.argv[2]), False)
try:
    status = open("/proc/self/status").read()
    peak_kb = int(status.split("VmHWM:")[1].split()[0])
except OSError:
    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(peak_kb)
"""


def run_training(corpus: pathlib.Path, cycles: int) -> tuple[float, float]:
    """Wall seconds and peak RSS in MB of a fresh process training on corpus."""
    start = time.perf_counter()
    done = subprocess.run(
        [sys.executable, "-c", TRAIN, str(corpus), str(cycles)],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
        text=True,
    )
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"training on {corpus} with {cycles} cycles failed: status {done.returncode}")
    return elapsed, int(done.stdout) / 1024


def random_words(path: pathlib.Path, count: int) -> pathlib.Path:
    if not path.exists():
        rng = random.Random(8)
        letters = "abcdefghijklmnopqrstuvwxyz"
        words = ("".join(rng.choices(letters, k=rng.randint(2, 12))) for _ in range(count))
        path.write_text(" ".join(words))
    return path


def hex_word(path: pathlib.Path, size: int) -> pathlib.Path:
    if not path.exists():
        rng = random.Random(size)
        path.write_text("".join(rng.choices("0123456789abcdef", k=size)))
    return path


# The bytes a word may hold: no space, NUL, delimiter or UTF-8 lead byte.
DELIMITERS = set(b"\n!\"#%&'()*+,-./:;<=>?[\\]^_`{}~ \x00")
WORD_BYTES = [b for b in range(256) if b not in DELIMITERS and not 0xC0 <= b <= 0xF7]
WORD_BYTE_SET = set(WORD_BYTES)


def colliding_words(path: pathlib.Path, count: int) -> pathlib.Path:
    """8-byte words that an unkeyed multiply-xorshift hash (the kind a word
    table might use) sends to one low-bit bucket: each is found by inverting
    the hash from a chosen value whose low 20 bits are zero."""
    if path.exists():
        return path
    m = 0x9E3779B97F4A7C15
    m_inverse = pow(m, -1, 1 << 64)
    start = (8 * m) & MASK64
    rng = random.Random(20)
    words: set[bytes] = set()
    while len(words) < count:
        final = (rng.getrandbits(44) << 20) & MASK64
        h2 = final ^ (final >> 32)  # undoes h ^= h >> 32
        y = (h2 * m_inverse) & MASK64  # undoes h *= m
        x = y ^ (y >> 29) ^ (y >> 58)  # undoes h ^= h >> 29
        block = ((x * m_inverse) & MASK64) ^ start  # undoes h = (h ^ block) * m
        word = block.to_bytes(8, "little")
        if WORD_BYTE_SET.issuperset(word):
            words.add(word)
    path.write_bytes(b" ".join(sorted(words)))
    return path


def random_8_byte_words(path: pathlib.Path, count: int) -> pathlib.Path:
    if not path.exists():
        rng = random.Random(21)
        words: set[bytes] = set()
        while len(words) < count:
            words.add(bytes(rng.choices(WORD_BYTES, k=8)))
        path.write_bytes(b" ".join(sorted(words)))
    return path


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="smaller cases, for a check that it runs")
    parser.add_argument("--only", default="rules,long-word,flood")
    args = parser.parse_args()
    cases = set(args.only.split(","))
    WORK.mkdir(parents=True, exist_ok=True)
    exhaust = 2**31 - 1

    if "rules" in cases:
        words = 150_000 if args.quick else 1_500_000
        corpus = random_words(WORK / f"random-words-{words}.txt", words)
        print(f"rules: {words:,} random lowercase words, {corpus.stat().st_size / 1e6:.1f} MB")
        print("| cycles | s | s per 1k rules | peak MB |\n|---|---|---|---|")
        for cycles in (5_000, 10_000, 20_000, 40_000) if args.quick else (50_000, 100_000, 200_000, 400_000):
            seconds, peak = run_training(corpus, cycles)
            print(f"| {cycles:,} | {seconds:.2f} | {seconds / cycles * 1000:.4f} | {peak:.0f} |")

    if "long-word" in cases:
        print("\nlong-word: one random hex word trained to exhaustion")
        print("| word | s | peak MB |\n|---|---|---|")
        for size in (20_000, 50_000) if args.quick else (200_000, 1_000_000):
            seconds, peak = run_training(hex_word(WORK / f"hex-{size}.txt", size), exhaust)
            print(f"| {size / 1000:g} KB | {seconds:.2f} | {peak:.0f} |")

    if "flood" in cases:
        count = 160_000
        print(f"\nflood: {count:,} distinct 8-byte words, trained with 0 cycles (reading and counting only)")
        print("| words | s | peak MB |\n|---|---|---|")
        for name, make in (("random", random_8_byte_words), ("crafted to collide", colliding_words)):
            corpus = make(WORK / f"{name.split()[0]}-8-byte-{count}.txt", count)
            seconds, peak = run_training(corpus, 0)
            print(f"| {name} | {seconds:.2f} | {peak:.0f} |")


if __name__ == "__main__":
    main()
