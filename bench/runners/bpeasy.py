"""bpeasy: its trainer given Tokfen's words as its pattern. Not an encoder
here: its tokenizer class encodes with tiktoken, which is measured already."""

from __future__ import annotations

import time

from measure import cpu_seconds
from word_pattern import WORD_PATTERN

MODULE = "bpeasy"
PACKAGE = "bpeasy"
TRAINERS = [("bpeasy (Tokfen words)", "train_bpeasy", {})]
ENCODERS: list = []

# Tokfen puts no bound on a token's length; bpeasy needs one, so it gets one
# no word reaches.
MAX_TOKEN_LENGTH = 2**31 - 1


def train_bpeasy(spec: dict) -> dict:
    import bpeasy

    cpu, start = cpu_seconds(), time.perf_counter()
    # Its lines, as an iterator of str; vocab_size counts the 256 single bytes.
    with open(spec["corpus"], encoding="utf-8") as lines:
        vocab = bpeasy.train_bpe(lines, WORD_PATTERN, MAX_TOKEN_LENGTH, 256 + spec["merges"])
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    return {"seconds": wall, "cpu_seconds": cpu, "learned": len(vocab) - 256}


WORKERS = {"train_bpeasy": train_bpeasy}
