"""Tokfen: training, the rules the peers encode with, encode/decode, the bulk
encoding calls and the reading rate; and the same with tiktoken's split
patterns (the PATTERN_ rows)."""

from __future__ import annotations

import pathlib
import time

from measure import cpu_seconds, peak_rss_mb, time_best
from named_patterns import safe_blocks, safe_pieces
from rules import encode_result, replay, save_rules

MODULE = "Tokfen"
PACKAGE = "tokfen"
TRAINERS = [("Tokfen", "train_tokfen", {})]
ENCODERS: list = []  # Tokfen's own encode is timed where its rules are learned
# With a split pattern: the file in blocks cut where no word spans the cut
# (the words of the whole file), and the file's lines as the peers get them
# (a few words differ: a run of blank lines is one word in the file, one per
# line in the lines).
PATTERN_TRAINERS = [
    ("Tokfen (blocks)", "train_tokfen_pattern", {"feed": "blocks"}),
    ("Tokfen (lines)", "train_tokfen_pattern", {"feed": "lines"}),
]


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


def train_tokfen_pattern(spec: dict) -> dict:
    """train_from_iterator with a named word rule over the file's blocks or
    lines; the peak RSS when training ends; then bytes per token of the
    model on the file (encode_to_numpy), and the model saved for the
    encoding rows."""
    import Tokfen

    tokenizer = Tokfen.BytePairEncoder()
    cpu, start = cpu_seconds(), time.perf_counter()
    if spec["feed"] == "blocks":
        tokenizer.train_from_iterator(safe_blocks(spec["corpus"]), spec["merges"], word_rule=spec["rule"])
    else:
        with open(spec["corpus"], encoding="utf-8") as lines:
            tokenizer.train_from_iterator(lines, spec["merges"], word_rule=spec["rule"])
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    result = {"seconds": wall, "cpu_seconds": cpu, "learned": len(tokenizer.merges), "train_peak_rss_mb": peak_rss_mb()}
    data = pathlib.Path(spec["corpus"]).read_bytes()
    result.update(tokens=int(tokenizer.encode_to_numpy(data).size), bytes=len(data))
    if spec.get("model_out"):
        tokenizer.save(spec["model_out"])
    return result


def encode_tokfen_pattern(spec: dict) -> dict:
    """A saved model of a split pattern: encode_to_numpy on the whole text
    and encode_batch over safe pieces on one thread, best of `repeats` each;
    the two must agree. The ids go to `ids_out` as uint32."""
    import numpy
    import Tokfen

    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.load(spec["model"])
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    numpy_s, numpy_cpu, ids = time_best(lambda: tokenizer.encode_to_numpy(text), spec["repeats"])
    parts = safe_pieces(text)
    batch_s, batch_cpu, batch = time_best(lambda: tokenizer.encode_batch(parts, threads=1), spec["repeats"])
    joined = numpy.fromiter((i for piece in batch for i in piece), dtype=numpy.uint32, count=int(ids.size))
    if len(batch) != len(parts) or not numpy.array_equal(joined, ids):
        raise RuntimeError("encode_batch over the pieces does not give encode_to_numpy's ids")
    ids.astype(numpy.uint32).tofile(spec["ids_out"])
    return {
        "rules": len(tokenizer.merges),
        "tokens": int(ids.size),
        "pieces": len(parts),
        "calls": [
            {"call": "Tokfen encode_to_numpy", "seconds": numpy_s, "cpu_seconds": numpy_cpu},
            {"call": "Tokfen encode_batch, 1 thread", "seconds": batch_s, "cpu_seconds": batch_cpu},
        ],
    }


def read_tokfen_pattern(spec: dict) -> dict:
    """Reading and counting the file's words with a named rule, no merge
    after it: train_from_iterator over its blocks, on one thread."""
    import Tokfen

    tokenizer = Tokfen.BytePairEncoder()
    start = time.perf_counter()
    tokenizer.train_from_iterator(safe_blocks(spec["corpus"]), 0, word_rule=spec["rule"])
    return {"seconds": time.perf_counter() - start}


WORKERS = {
    "train_tokfen_pattern": train_tokfen_pattern,
    "encode_tokfen_pattern": encode_tokfen_pattern,
    "read_tokfen_pattern": read_tokfen_pattern,
    "train_tokfen": train_tokfen,
    "learn_rules": learn_rules,
    "bulk_encode": bulk_encode,
    "read_tokfen": read_corpus,
}
