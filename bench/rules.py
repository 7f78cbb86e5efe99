"""Tokfen's learned rules as the encoders get them, and the id files the
encoders write, compared token end by token end."""

from __future__ import annotations

import json
import pathlib


def replay(rules: list[tuple[int, int]], data: bytes) -> list[int]:
    """Applies the rules, in order, over the whole byte sequence. Only a pair
    present can change anything, and a pair a merge creates has a later rule,
    so each round merges every occurrence of the earliest rule present."""
    rank = {pair: 256 + k for k, pair in enumerate(rules)}
    tokens = list(data)
    while True:
        present = [rank[p] for p in zip(tokens, tokens[1:]) if p in rank]
        if not present:
            return tokens
        new_id = min(present)
        pair = rules[new_id - 256]
        merged, i = [], 0
        while i < len(tokens):
            if i + 1 < len(tokens) and (tokens[i], tokens[i + 1]) == pair:
                merged.append(new_id)
                i += 2
            else:
                merged.append(tokens[i])
                i += 1
        tokens = merged


def save_rules(path: str, rules: list[tuple[int, int]], vocab: list[bytes]) -> None:
    """The rules, and the bytes of every token past the 256 single bytes."""
    pathlib.Path(path).write_text(json.dumps({"rules": rules, "tokens": [token.hex() for token in vocab[256:]]}))


def load_rules(path: str) -> tuple[list[tuple[int, int]], list[bytes]]:
    """The rules and the bytes of every id; an encoder that learned its own
    vocabulary saves it with no rules."""
    saved = json.loads(pathlib.Path(path).read_text())
    vocab = [bytes([b]) for b in range(256)] + [bytes.fromhex(token) for token in saved["tokens"]]
    return [tuple(rule) for rule in saved["rules"]], vocab


def encode_result(spec, encode_s, encode_cpu, ids, decode_s=None, decode_cpu=None, **extra) -> dict:
    """The timings; the ids go to spec["ids_out"] as 32-bit integers."""
    from array import array

    with open(spec["ids_out"], "wb") as file:
        array("i", ids).tofile(file)
    return {
        "encode_seconds": encode_s,
        "encode_cpu_seconds": encode_cpu,
        "decode_seconds": decode_s,
        "decode_cpu_seconds": decode_cpu,
        "tokens": len(ids),
        **extra,
    }


def compare_ids(reference: pathlib.Path, reference_rules: pathlib.Path, other: pathlib.Path,
                other_rules: pathlib.Path) -> int:
    """0 when the two id files are identical; otherwise how many token ends
    (byte offsets where a token stops) one encoding has and the other not.
    Token ends compare encodings made with different vocabularies too."""
    import numpy as np

    a = np.fromfile(reference, dtype=np.int32)
    b = np.fromfile(other, dtype=np.int32)
    same_vocabulary = reference_rules == other_rules
    if same_vocabulary and a.size == b.size and np.array_equal(a, b):
        return 0

    def ends(ids, rules_path):
        _, vocab = load_rules(str(rules_path))
        return np.cumsum(np.array([len(token) for token in vocab], dtype=np.int64)[ids])

    differing = int(np.setxor1d(ends(a, reference_rules), ends(b, other_rules), assume_unique=True).size)
    # Different ids over one vocabulary are a difference even where the ends agree
    # (a byte string learned twice).
    return max(differing, 1) if same_vocabulary else differing
