"""sentencepiece: its BPE trainer with byte fallback, sized to learn exactly
the merges asked. Not an encoder here: it cannot take Tokfen's rules."""

from __future__ import annotations

import os
import time

from measure import cpu_seconds

MODULE = "sentencepiece"
PACKAGE = "sentencepiece"
TRAINERS = [("sentencepiece", "train_sentencepiece", {})]
ENCODERS: list = []


def alphabet_size(corpus: str) -> int:
    """The characters sentencepiece keeps as pieces of their own with
    character_coverage=1: every distinct character but the line break (it
    reads the file line by line), with the space turned into U+2581."""
    with open(corpus, encoding="utf-8") as file:
        chars = set(file.read())
    chars.discard("\n")
    if " " in chars:
        chars.discard(" ")
        chars.add("\u2581")
    return len(chars)


def train_once(corpus: str, vocab_size: int) -> tuple[float, float, int]:
    """Wall and CPU time of one training, and the merged pieces it learned."""
    import io

    import sentencepiece

    model = io.BytesIO()
    cpu, start = cpu_seconds(), time.perf_counter()
    sentencepiece.SentencePieceTrainer.train(
        input=corpus,
        model_writer=model,
        model_type="bpe",
        vocab_size=vocab_size,
        hard_vocab_limit=False,
        byte_fallback=True,
        character_coverage=1.0,
        normalization_rule_name="identity",
        add_dummy_prefix=False,
        remove_extra_whitespaces=False,
        max_sentence_length=1 << 16,
        max_sentencepiece_length=64,
        bos_id=-1,
        eos_id=-1,
        unk_id=0,
        num_threads=os.cpu_count() or 1,
        minloglevel=2,
    )
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    processor = sentencepiece.SentencePieceProcessor(model_proto=model.getvalue())
    learned = sum(
        1
        for i in range(processor.get_piece_size())
        if not (processor.is_byte(i) or processor.is_unknown(i) or processor.is_control(i))
        and len(processor.id_to_piece(i)) > 1
    )
    return wall, cpu, learned


def train_sentencepiece(spec: dict) -> dict:
    # Sized so that <unk> + 256 byte pieces + the alphabet + `merges` merged
    # pieces fill it; the alphabet is counted here, outside the timed part.
    # Should the count miss, one more training with the size corrected is the
    # one reported.
    vocab_size = 1 + 256 + alphabet_size(spec["corpus"]) + spec["merges"]
    wall, cpu, learned = train_once(spec["corpus"], vocab_size)
    if 0 < learned != spec["merges"]:
        wall, cpu, learned = train_once(spec["corpus"], vocab_size + spec["merges"] - learned)
    return {"seconds": wall, "cpu_seconds": cpu, "learned": learned}


WORKERS = {"train_sentencepiece": train_sentencepiece}
