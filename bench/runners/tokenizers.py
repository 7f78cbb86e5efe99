"""Hugging Face tokenizers: its BPE trainer with two byte-level
pre-tokenizers, and a BPE model given Tokfen's rules as an encoder."""

from __future__ import annotations

import json
import os
import pathlib
import time

from corpora import pieces
from measure import cpu_seconds, time_best
from rules import encode_result, load_rules
from word_pattern import WORD_PATTERN

MODULE = "tokenizers"
PACKAGE = "tokenizers"
THREADS = os.cpu_count() or 1
TRAINERS = [
    ("tokenizers (Tokfen words)", "train_tokenizers", {"split": "tokfen"}),
    ("tokenizers (GPT-2 regex)", "train_tokenizers", {"split": "gpt2"}),
]
ENCODERS = [
    ("tokenizers (64 KB pieces)", "encode_tokenizers", {"batch": False}),
    (f"tokenizers batch, {THREADS} threads", "encode_tokenizers", {"batch": True}),
]


def tokfen_words_pre_tokenizer():
    from tokenizers import Regex, pre_tokenizers

    return pre_tokenizers.Sequence(
        [
            pre_tokenizers.Split(Regex(WORD_PATTERN), behavior="isolated"),
            pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False),
        ]
    )


def train_tokenizers(spec: dict) -> dict:
    from tokenizers import Tokenizer, models, pre_tokenizers, trainers

    tokenizer = Tokenizer(models.BPE())
    if spec["split"] == "tokfen":
        tokenizer.pre_tokenizer = tokfen_words_pre_tokenizer()
    else:  # the GPT-2 regex built into the ByteLevel pre-tokenizer
        tokenizer.pre_tokenizer = pre_tokenizers.ByteLevel(add_prefix_space=False)
    trainer = trainers.BpeTrainer(
        vocab_size=256 + spec["merges"],
        min_frequency=0,
        show_progress=False,
        special_tokens=[],
        initial_alphabet=pre_tokenizers.ByteLevel.alphabet(),
    )
    cpu, start = cpu_seconds(), time.perf_counter()
    tokenizer.train([spec["corpus"]], trainer)
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    merges = json.loads(tokenizer.to_str())["model"]["merges"]
    return {"seconds": wall, "cpu_seconds": cpu, "learned": len(merges)}


def bytes_to_unicode() -> dict[int, str]:
    """GPT-2's reversible map from bytes to printable characters, the one the
    ByteLevel pre-tokenizer and decoder of `tokenizers` use."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    mapping, extra = {}, 0
    for b in range(256):
        if b in printable:
            mapping[b] = chr(b)
        else:
            mapping[b] = chr(256 + extra)
            extra += 1
    return mapping


def encode_tokenizers(spec: dict) -> dict:
    from tokenizers import Tokenizer, decoders, models

    rules, vocab = load_rules(spec["rules"])
    to_unicode = bytes_to_unicode()

    def as_text(token: bytes) -> str:
        return "".join(to_unicode[b] for b in token)

    names = [as_text(token) for token in vocab]
    model_vocab: dict[str, int] = {}
    for token_id, name in enumerate(names):
        model_vocab.setdefault(name, token_id)
    merges = [(names[left], names[right]) for left, right in rules]
    tokenizer = Tokenizer(models.BPE(vocab=model_vocab, merges=merges))
    tokenizer.pre_tokenizer = tokfen_words_pre_tokenizer()
    tokenizer.decoder = decoders.ByteLevel()
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    # One call on a whole corpus slows down as the string grows, so it gets
    # the text in pieces of about 64 KB, the size of a typical document.
    chunks = pieces(text)
    if spec["batch"]:

        def encode() -> list[int]:
            return [i for encoding in tokenizer.encode_batch(chunks, add_special_tokens=False) for i in encoding.ids]

        return encode_result(spec, *time_best(encode, spec["repeats"]))

    def encode() -> list[int]:
        return [i for chunk in chunks for i in tokenizer.encode(chunk, add_special_tokens=False).ids]

    encode_s, encode_cpu, ids = time_best(encode, spec["repeats"])
    decode_s, decode_cpu, out = time_best(lambda: tokenizer.decode(ids, skip_special_tokens=False), spec["repeats"])
    if out != text:
        raise RuntimeError("tokenizers' decode(encode(text)) is not the text")
    return encode_result(spec, encode_s, encode_cpu, ids, decode_s, decode_cpu, duplicates=len(names) - len(model_vocab))


WORKERS = {"train_tokenizers": train_tokenizers, "encode_tokenizers": encode_tokenizers}
