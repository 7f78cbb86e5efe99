"""Encoding with a model of a split pattern, one thread: Tokfen's
encode_to_numpy and encode_batch(threads=1) against tiktoken's
encode_ordinary given the same model (Tokfen's to_tiktoken(): the same
pattern, the same ranks).

Each encoder runs in a fresh process on the whole corpus, best of `repeats`;
both write their ids, and the ids are compared here. A mismatch is reported
in the row and on standard error; it never stops the run, so that its size
is seen."""

from __future__ import annotations

import pathlib
import sys

from measure import run_worker
from pattern_training import model_path

SPEED_GOAL = 3.0  # Tokfen at least 3 times tiktoken's MB/s


def compare_id_files(ours: pathlib.Path, theirs: pathlib.Path) -> dict:
    import numpy

    a = numpy.fromfile(ours, dtype=numpy.uint32)
    b = numpy.fromfile(theirs, dtype=numpy.uint32)
    if a.size == b.size and numpy.array_equal(a, b):
        return {"identical": True}
    shorter = min(a.size, b.size)
    differing = numpy.flatnonzero(a[:shorter] != b[:shorter])
    first = int(differing[0]) if differing.size else shorter
    return {"identical": False, "tokfen_tokens": int(a.size), "tiktoken_tokens": int(b.size),
            "first_difference": first}


def encode_with_patterns(corpus: pathlib.Path, mb: float, rules: list[str], merges_list: list[int], repeats: int,
                         scratch: pathlib.Path, say, tiktoken_present: bool) -> list[dict]:
    rows = []
    for rule in rules:
        for merges in merges_list:
            model = model_path(scratch, rule, merges)
            if not model.exists():  # the training rows were not run: train the model on its own
                say(f"Tokfen model with the {rule} pattern, {merges} merges")
                run_worker("train_tokfen_pattern", scratch, corpus=str(corpus), merges=merges, rule=rule,
                           feed="blocks", model_out=str(model))
            say(f"encoding with the {rule} model of {merges} merges: Tokfen")
            ours = scratch / "ids-pattern-tokfen.bin"
            tokfen = run_worker("encode_tokfen_pattern", scratch, corpus=str(corpus), model=str(model),
                                repeats=repeats, ids_out=str(ours))
            runs = [(tokfen, None)]
            if tiktoken_present:
                say(f"encoding with the {rule} model of {merges} merges: tiktoken")
                theirs = scratch / "ids-pattern-tiktoken.bin"
                peer = run_worker("encode_tiktoken_pattern", scratch, corpus=str(corpus), model=str(model),
                                  rule=rule, repeats=repeats, ids_out=str(theirs))
                comparison = compare_id_files(ours, theirs)
                if not comparison["identical"]:
                    print(f"MISMATCH: tiktoken's ids differ from Tokfen's with the {rule} model of {merges} "
                          f"merges: {comparison}", file=sys.stderr, flush=True)
                runs.append((peer, comparison))
                theirs.unlink()
            ours.unlink()
            for run, comparison in runs:
                for call in run["calls"]:
                    rows.append({"rule": rule, "merges": merges, "rules": tokfen["rules"], "call": call["call"],
                                 "mb_s": mb / call["seconds"], "cpu_per_wall": call["cpu_seconds"] / call["seconds"],
                                 "tokens": run["tokens"], "comparison": comparison,
                                 "source": run.get("source")})
    return rows
