"""Special tokens in bulk: time and peak memory per case.

Usage: added_tokens_in_bulk.py [--quick] [--only add,train,prefixes,text,calls]

  add        add_special_tokens of 100k distinct tokens, then the same list
             again (every token already special).
  train      train_from_iterator on a small text with 30k special tokens.
  prefixes   encode_special of 40 KB of "a" with 2,000 special tokens
             "a"*k + "c" (k = 1..2000), all allowed: no token occurs, every
             place starts many.
  text       encode_special of 8 MB of English-like text holding
             "<|endoftext|>" every 2 KB, allowed: the cost of finding the
             tokens in ordinary text.
  calls      10,000 encode_special calls of a short text, with the defaults
             (every special token disallowed), on a model of 100k special
             tokens.

Each case runs in a fresh process: wall time of the measured calls, and the
process's peak RSS (VmHWM) at the end. The module is the one `import Tokfen`
finds; to measure another build, run `python -S` with PYTHONPATH naming it.
"""

from __future__ import annotations

import argparse
import subprocess
import sys

CASES = {
    "add": """
tokens = [f"<|token {k}|>" for k in range(N)]
t = Tokfen.BytePairEncoder()
start = time.perf_counter()
t.add_special_tokens(tokens)
first = time.perf_counter() - start
start = time.perf_counter()
t.add_special_tokens(tokens)
again = time.perf_counter() - start
assert len(t.special_tokens) == N
report(f"{N} tokens: {first:.3f} s; the same again: {again:.3f} s")
""",
    "train": """
tokens = [f"<|token {k}|>" for k in range(N)]
t = Tokfen.BytePairEncoder()
text = "the cat sat on the mat <|token 7|> and the hat " * 200
start = time.perf_counter()
t.train_from_iterator([text], 50, word_rule="gpt2", special_tokens=tokens)
report(f"{N} tokens: {time.perf_counter() - start:.3f} s")
""",
    "prefixes": """
tokens = ["a" * k + "c" for k in range(1, N + 1)]
t = Tokfen.BytePairEncoder()
t.add_special_tokens(tokens)
text = "a" * 40_000
start = time.perf_counter()
ids = t.encode_special(text, allowed_special="all")
assert len(ids) == 40_000
report(f"{N} tokens, 40 KB: {time.perf_counter() - start:.3f} s")
""",
    "text": """
t = Tokfen.BytePairEncoder()
t.add_special_tokens(["<|endoftext|>", "<|fim_prefix|>", "<|fim_suffix|>"])
words = "the quick brown fox jumps over the lazy dog and runs far away ".split()
document = " ".join(words[k % len(words)] for k in range(380))[:2000]
text = (document + "<|endoftext|>") * (8_000_000 // 2013)
start = time.perf_counter()
ids = t.encode_special(text, allowed_special="all")
elapsed = time.perf_counter() - start
report(f"{len(text) / 1e6:.1f} MB: {elapsed:.3f} s ({len(text) / 1e6 / elapsed:.0f} MB/s)")
""",
    "calls": """
tokens = [f"<|token {k}|>" for k in range(N)]
t = Tokfen.BytePairEncoder()
t.add_special_tokens(tokens)
start = time.perf_counter()
for _ in range(10_000):
    t.encode_special("a short text, of a few words")
report(f"{N} tokens, 10,000 calls: {time.perf_counter() - start:.3f} s")
""",
}

SIZES = {"add": (100_000, 20_000), "train": (30_000, 10_000), "prefixes": (2_000, 500), "text": (0, 0),
         "calls": (100_000, 1_000)}

PRELUDE = """
import sys, time, Tokfen
N = int(sys.argv[1])
def report(line):
    peak_kb = int(open("/proc/self/status").read().split("VmHWM:")[1].split()[0])
    print(f"{line}; peak {peak_kb / 1024:.0f} MB", flush=True)
"""


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="smaller sizes, for a smoke run")
    parser.add_argument("--only", default=",".join(CASES), help="comma-separated cases")
    parser.add_argument("--timeout", type=float, default=600, help="seconds per case")
    args = parser.parse_args()
    for name in args.only.split(","):
        size = SIZES[name][1 if args.quick else 0]
        try:
            # Run with -S, the children are too, so that PYTHONPATH picks the module.
            python = [sys.executable, *(["-S"] if sys.flags.no_site else [])]
            done = subprocess.run([*python, "-c", PRELUDE + CASES[name], str(size)], capture_output=True,
                                  text=True, timeout=args.timeout, check=False)
            line = done.stdout.strip() or done.stderr.strip().splitlines()[-1]
        except subprocess.TimeoutExpired:
            line = f"stopped after {args.timeout:.0f} s"
        print(f"{name:9} {line}", flush=True)


if __name__ == "__main__":
    main()
