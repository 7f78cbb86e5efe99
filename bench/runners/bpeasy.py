"""bpeasy: its trainer given Tokfen's words as its pattern. Not an encoder
here: its tokenizer class encodes with tiktoken, which is measured already."""

from __future__ import annotations

import os
import pathlib
import time

from measure import cpu_seconds, peak_rss_mb
from named_patterns import safe_pieces
from word_pattern import WORD_PATTERN

MODULE = "bpeasy"
PACKAGE = "bpeasy"
TRAINERS = [("bpeasy (Tokfen words)", "train_bpeasy", {})]
PATTERN_TRAINERS = [("bpeasy", "train_bpeasy_pattern", {})]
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


def train_bpeasy_pattern(spec: dict) -> dict:
    """Trained with one of tiktoken's patterns; the peak RSS when training
    ends; then bytes per token of its model on the file, encoded as bpeasy's
    own Tokenizer encodes: by tiktoken, with its vocabulary as the ranks."""
    import bpeasy
    import tiktoken

    cpu, start = cpu_seconds(), time.perf_counter()
    with open(spec["corpus"], encoding="utf-8") as lines:
        vocab = bpeasy.train_bpe(lines, spec["pattern"], MAX_TOKEN_LENGTH, 256 + spec["merges"])
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    result = {"seconds": wall, "cpu_seconds": cpu, "learned": len(vocab) - 256, "train_peak_rss_mb": peak_rss_mb()}
    encoding = tiktoken.Encoding("bpeasy", pat_str=spec["pattern"], mergeable_ranks=vocab, special_tokens={})
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    batches = encoding.encode_ordinary_batch(safe_pieces(text), num_threads=os.cpu_count() or 1)
    result.update(tokens=sum(len(ids) for ids in batches), bytes=len(text.encode()))
    return result


WORKERS = {"train_bpeasy": train_bpeasy, "train_bpeasy_pattern": train_bpeasy_pattern}
