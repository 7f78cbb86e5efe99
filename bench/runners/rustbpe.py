"""rustbpe: its trainer given Tokfen's words as its pattern, and its own
encoder with the rules it learned (it takes no rules from outside)."""

from __future__ import annotations

import os
import pathlib
import time

from corpora import pieces
from measure import cpu_seconds, peak_rss_mb, time_best
from named_patterns import safe_pieces
from rules import encode_result, save_rules
from word_pattern import WORD_PATTERN

MODULE = "rustbpe"
PACKAGE = "rustbpe"
THREADS = os.cpu_count() or 1  # batch_encode runs on rayon's pool, one thread per core
TRAINERS = [("rustbpe (Tokfen words)", "train_rustbpe", {})]
PATTERN_TRAINERS = [("rustbpe", "train_rustbpe_pattern", {})]
ENCODERS = [
    ("rustbpe, its own rules", "encode_rustbpe", {"batch": False, "own_rules": True}),
    (f"rustbpe batch, {THREADS} threads, its own rules", "encode_rustbpe", {"batch": True, "own_rules": True}),
]


def train(corpus: str, merges: int, pattern: str = WORD_PATTERN):
    import rustbpe

    tokenizer = rustbpe.Tokenizer()
    # The documented way to train from a file: its lines, as an iterator of str.
    with open(corpus, encoding="utf-8") as lines:
        tokenizer.train_from_iterator(lines, vocab_size=256 + merges, pattern=pattern)
    return tokenizer


def train_rustbpe_pattern(spec: dict) -> dict:
    """Trained with one of tiktoken's patterns; the peak RSS when training
    ends; then bytes per token of its own model on the file (batch_encode
    over pieces cut where no word spans the cut, so the whole text's ids)."""
    cpu, start = cpu_seconds(), time.perf_counter()
    tokenizer = train(spec["corpus"], spec["merges"], spec["pattern"])
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    result = {"seconds": wall, "cpu_seconds": cpu, "learned": tokenizer.vocab_size - 256,
              "train_peak_rss_mb": peak_rss_mb()}
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    result.update(tokens=sum(len(ids) for ids in tokenizer.batch_encode(safe_pieces(text))), bytes=len(text.encode()))
    return result


def train_rustbpe(spec: dict) -> dict:
    cpu, start = cpu_seconds(), time.perf_counter()
    tokenizer = train(spec["corpus"], spec["merges"])
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    return {"seconds": wall, "cpu_seconds": cpu, "learned": tokenizer.vocab_size - 256}


def encode_rustbpe(spec: dict) -> dict:
    tokenizer = train(spec["corpus"], spec["merges"])
    ranks = sorted((rank, bytes(token)) for token, rank in tokenizer.get_mergeable_ranks())
    vocab = [token for _, token in ranks]
    if [rank for rank, _ in ranks] != list(range(len(ranks))) or vocab[:256] != [bytes([b]) for b in range(256)]:
        raise RuntimeError("rustbpe's ranks are not the 256 bytes followed by its merges")
    save_rules(spec["vocab_out"], [], vocab)
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    if spec["batch"]:
        chunks = pieces(text)

        def encode() -> list[int]:
            return [i for ids in tokenizer.batch_encode(chunks) for i in ids]

        return encode_result(spec, *time_best(encode, spec["repeats"]), learned=len(vocab) - 256)
    encode_s, encode_cpu, ids = time_best(lambda: tokenizer.encode(text), spec["repeats"])
    decode_s, decode_cpu, out = time_best(lambda: tokenizer.decode(ids), spec["repeats"])
    if out != text:
        raise RuntimeError("rustbpe's decode(encode(text)) is not the text")
    return encode_result(spec, encode_s, encode_cpu, ids, decode_s, decode_cpu, learned=len(vocab) - 256)


WORKERS = {"train_rustbpe": train_rustbpe, "encode_rustbpe": encode_rustbpe,
           "train_rustbpe_pattern": train_rustbpe_pattern}
