"""Trains a tokenizer, caps the address space a fixed headroom above what is
mapped, and makes one call that cannot fit in it: the call must raise
MemoryError, and afterwards, still capped, the instance must hold exactly what
it held before and keep encoding, decoding and training correctly.

Arguments: the scenario's name (a key of SCENARIOS below), then a directory
holding "runs" (2**16 letters a), "words" (varied text), "qqqq", "table" (a
million distinct words, counted on one thread) and "big-table" (three million
distinct words, 21 MiB, counted on two)."""

import os
import sys

import Tokfen
from memory_caps import PROBE, MiB, cap, snapshot

scenario = sys.argv[1]
os.chdir(sys.argv[2])  # short relative names: the filename copy stays inline

trained = Tokfen.BytePairEncoder()
trained.train("runs", 16, False)  # 256 .. 271; 271 stands for 2**16 letters a
trained.train("words", 40, False)  # 272 .. 311
RUN = 271
assert len(trained.decode([RUN])) == 2**16
untrained = Tokfen.BytePairEncoder()

NUMBERS = "1,2;3 4.5 6 the fox\n"  # mostly one token per byte once trained
SCENARIOS = {
    # name: (instance, headroom in MiB, the method and its arguments)
    "encode-token-list": (untrained, 48, "encode", "the quick brown fox " * (32 * MiB // 20)),
    "encode-token-list-trained": (trained, 48, "encode", "the quick brown fox " * (32 * MiB // 20)),
    "encode-token-list-growth": (trained, 104, "encode", NUMBERS * (32 * MiB // len(NUMBERS))),
    "decode-bytes": (trained, 48, "decode", [RUN] * 2**14),
    "decode-result-list": (trained, 48, "decode", [RUN] * 2**9),
    "train-word-table": (trained, 16, "train", "table", 10, False),
    "train-word-table-two-threads": (trained, 32, "train", "big-table", 10, False),
    "train-thread-start": (trained, 4, "train", "big-table", 10, False),
    "encode-text-beyond-headroom": (untrained, 48, "encode", "a" * (64 * MiB)),
    "encode-argument-utf8": (untrained, 48, "encode", "\u00e9" * (32 * MiB)),
    "decode-argument-list": (untrained, 48, "decode", [97] * (16 * MiB)),
    "decode-argument-sequence": (untrained, 48, "decode", range(16 * MiB)),
}
tokenizer, headroom, method, *arguments = SCENARIOS[scenario]
# The other scenarios' arguments, some large, must not take up the headroom.
del SCENARIOS
rules = sum(1 for token in range(256, 1024) if tokenizer.decode([token]))
before = snapshot(tokenizer)

cap(headroom * MiB)
try:
    getattr(tokenizer, method)(*arguments)
except MemoryError:
    pass
else:
    raise AssertionError(f"{method} fitted in {headroom} MiB")
del arguments

# Still capped: nothing changed, and everything still works.
assert snapshot(tokenizer) == before
assert tokenizer.decode(tokenizer.encode(PROBE)) == list(PROBE.encode())
tokenizer.train("qqqq", 1, False)
assert tokenizer.encode("qq") == [256 + rules]
assert tokenizer.decode([256 + rules]) == [113, 113]
