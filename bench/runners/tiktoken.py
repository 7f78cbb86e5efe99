"""tiktoken: encodes with Tokfen's rules given as its mergeable ranks. It
has no trainer."""

from __future__ import annotations

import os
import pathlib

from corpora import pieces
from measure import time_best
from rules import encode_result, load_rules
from word_pattern import WORD_PATTERN

MODULE = "tiktoken"
PACKAGE = "tiktoken"
THREADS = os.cpu_count() or 1
TRAINERS: list = []
ENCODERS = [
    ("tiktoken", "encode_tiktoken", {"batch": False}),
    (f"tiktoken batch, {THREADS} threads", "encode_tiktoken", {"batch": True}),
]


def encode_tiktoken(spec: dict) -> dict:
    import tiktoken

    _, vocab = load_rules(spec["rules"])
    ranks: dict[bytes, int] = {}
    for token_id, token in enumerate(vocab):
        ranks.setdefault(token, token_id)  # a byte string learned twice keeps its first id
    encoding = tiktoken.Encoding("tokfen-rules", pat_str=WORD_PATTERN, mergeable_ranks=ranks, special_tokens={})
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    data = text.encode()
    if spec["batch"]:
        chunks = pieces(text)

        def encode() -> list[int]:
            return [i for ids in encoding.encode_ordinary_batch(chunks, num_threads=THREADS) for i in ids]

        return encode_result(spec, *time_best(encode, spec["repeats"]))
    encode_s, encode_cpu, ids = time_best(lambda: encoding.encode_ordinary(text), spec["repeats"])
    decode_s, decode_cpu, out = time_best(lambda: encoding.decode_bytes(ids), spec["repeats"])
    if out != data:
        raise RuntimeError("tiktoken's decode(encode(text)) is not the text")
    return encode_result(spec, encode_s, encode_cpu, ids, decode_s, decode_cpu, duplicates=len(vocab) - len(ranks))


def pattern_encoding(spec: dict):
    """The tiktoken Encoding of a saved Tokfen model of a named rule: its own
    to_tiktoken(), or, in a build without it, the model's vocabulary as the
    ranks and the rule's pattern from the project's header."""
    import Tokfen
    import tiktoken

    from named_patterns import named_patterns

    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.load(spec["model"])
    if hasattr(tokenizer, "to_tiktoken"):
        return tokenizer.to_tiktoken(), "to_tiktoken()"
    return (
        tiktoken.Encoding("tokfen", pat_str=named_patterns()[spec["rule"]], mergeable_ranks=tokenizer.get_vocab(),
                          special_tokens={}),
        "built from get_vocab()",
    )


def encode_tiktoken_pattern(spec: dict) -> dict:
    """encode_ordinary on the whole text with the Encoding of a Tokfen model
    of a split pattern, one thread, best of `repeats`; the ids go to
    `ids_out` as uint32 for the driver to compare with Tokfen's."""
    import numpy

    encoding, source = pattern_encoding(spec)
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    encode_s, encode_cpu, ids = time_best(lambda: encoding.encode_ordinary(text), spec["repeats"])
    numpy.asarray(ids, dtype=numpy.uint32).tofile(spec["ids_out"])
    return {"source": source, "tokens": len(ids),
            "calls": [{"call": "tiktoken encode_ordinary", "seconds": encode_s, "cpu_seconds": encode_cpu}]}


WORKERS = {"encode_tiktoken": encode_tiktoken, "encode_tiktoken_pattern": encode_tiktoken_pattern}
