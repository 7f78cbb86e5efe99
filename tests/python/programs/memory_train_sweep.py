"""Trains under caps on the address space rising from nothing to what the
training needs, in 64 KiB steps and then in 1 KiB steps over the last 64 KiB,
so that the allocation that fails moves through every stage: reading, word
table, pair counts and the merges themselves. Each training must either learn
everything or raise MemoryError and leave the instance as it was.

Argument: the directory of corpora that memory_one_call.py takes, which also
holds "sweep" (20 000 distinct words)."""

import os
import sys

import Tokfen
from memory_caps import MiB, cap, snapshot, uncap

os.chdir(sys.argv[1])
# The first C++ exception of a thread is covered by its own test; here every
# shortage is to be reported, wherever it strikes.
try:
    Tokfen.BytePairEncoder().train("missing", 1, False)
except RuntimeError:
    pass


def base():
    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train("runs", 2, False)  # 256 = aa, 257 = aaaa
    return tokenizer


def attempt(headroom):
    tokenizer = base()
    cap(headroom)
    try:
        tokenizer.train("sweep", 300, False)
        learned = True
    except MemoryError:
        learned = False
    still = tokenizer.encode("aaaa aaa"), tokenizer.decode([257, 97])
    uncap()
    assert still == ([257, 32, 256, 97], [97] * 5), (headroom, still)
    return learned, snapshot(tokenizer)


outcomes = []
headroom = 0
while not outcomes or not outcomes[-1][0]:
    assert headroom < 256 * MiB, "training never fitted"
    outcomes.append(attempt(headroom))
    headroom += 64 * 1024
for headroom in range(headroom - 128 * 1024, headroom - 64 * 1024, 1024):
    outcomes.append(attempt(headroom))

reference = base()
reference.train("sweep", 300, False)
for learned, state in outcomes:
    assert state == snapshot(reference if learned else base())
assert sum(not learned for learned, _ in outcomes) >= 40
