"""Tokfen: training, the rules the peers encode with, encode/decode, the bulk
encoding calls and the reading rate."""

from __future__ import annotations

import pathlib
import time

from measure import cpu_seconds, time_best
from rules import encode_result, replay, save_rules

MODULE = "Tokfen"
PACKAGE = "tokfen"
TRAINERS = [("Tokfen", "train_tokfen", {})]
ENCODERS: list = []  # Tokfen's own encode is timed where its rules are learned


def train_tokfen(spec: dict) -> dict:
    import Tokfen

    tokenizer = Tokfen.BytePairEncoder()
    cpu, start = cpu_seconds(), time.perf_counter()
    tokenizer.train(spec["corpus"], spec["merges"], False)
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    return {"seconds": wall, "cpu_seconds": cpu, "learned": len(tokenizer.merges)}


def learn_rules(spec: dict) -> dict:
    """Trains Tokfen, takes its rules (merges) and the bytes of every token
    (decode), checks them, and saves them for the peers; then measures
    Tokfen's own encode and decode."""
    import Tokfen

    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train(spec["corpus"], spec["merges"], False)
    rules = [tuple(rule) for rule in tokenizer.merges]

    vocab = [bytes(tokenizer.decode([i])) for i in range(256 + len(rules))]
    if tokenizer.decode([256 + len(rules)]):
        raise RuntimeError(f"merges holds {len(rules)} rules but the tokenizer knows more")
    for k, (left, right) in enumerate(rules):
        if not (left < 256 + k and right < 256 + k and vocab[256 + k] == vocab[left] + vocab[right]):
            raise RuntimeError(f"rule {256 + k} = ({left}, {right}) does not match the token's bytes")
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    sample = text[:3000] + " naïve café — 日本語 🙂 (x)..y"
    if replay(rules, sample.encode()) != tokenizer.encode(sample):
        raise RuntimeError("the rules do not reproduce Tokfen's encode on the sample")
    save_rules(spec["rules_out"], rules, vocab)
    result = {"learned": len(rules)}
    if spec.get("rules_only"):
        return result

    data = text.encode()
    encode_s, encode_cpu, ids = time_best(lambda: tokenizer.encode(text), spec["repeats"])
    decode_s, decode_cpu, out = time_best(lambda: tokenizer.decode(ids), spec["repeats"])
    if bytes(out) != data:
        raise RuntimeError("Tokfen's decode(encode(text)) is not the text")
    return {**result, **encode_result(spec, encode_s, encode_cpu, ids, decode_s, decode_cpu)}


def bulk_encode(spec: dict) -> dict:
    import Tokfen

    from bulk_encode import time_bulk_calls

    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train(spec["corpus"], spec["merges"], False)
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    return {"rules": len(tokenizer.merges), "calls": time_bulk_calls(tokenizer, text, spec["repeats"])}


def read_corpus(spec: dict) -> dict:
    """Reading and counting the words of the file, with no merge after it."""
    import Tokfen

    tokenizer = Tokfen.BytePairEncoder()
    start = time.perf_counter()
    tokenizer.train(spec["corpus"], 0, False)
    return {"seconds": time.perf_counter() - start}


WORKERS = {
    "train_tokfen": train_tokfen,
    "learn_rules": learn_rules,
    "bulk_encode": bulk_encode,
    "read_tokfen": read_corpus,
}
