"""Tokfen's bulk encoding calls against plain encode, on one tokenizer and
one text: encode into a list, encode_to_numpy, and encode_batch over the text
cut into 64 pieces at line breaks on 1 and 2 threads. Every call must give
the same ids."""

from __future__ import annotations

from corpora import pieces
from measure import time_best

BATCH_PIECES = 64
BATCH_THREADS = (1, 2)


def time_bulk_calls(tokenizer, text: str, repeats: int) -> list[dict]:
    """One row per call: its best wall time of `repeats` and that run's CPU time."""
    import numpy

    rows = []

    def row(call: str, wall: float, cpu: float) -> None:
        rows.append({"call": call, "seconds": wall, "cpu_seconds": cpu})

    wall, cpu, ids = time_best(lambda: tokenizer.encode(text), repeats)
    row("encode (list)", wall, cpu)
    expected = numpy.asarray(ids, dtype=numpy.uint32)
    del ids
    wall, cpu, array = time_best(lambda: tokenizer.encode_to_numpy(text), repeats)
    row("encode_to_numpy", wall, cpu)
    if not numpy.array_equal(array, expected):
        raise RuntimeError("encode_to_numpy's ids are not encode's")
    del array
    # Cut after a line break: a line break is a word of its own that no rule
    # involves, so the pieces' ids joined are the whole text's.
    parts = pieces(text, max(len(text) // BATCH_PIECES, 1))
    for threads in BATCH_THREADS:
        wall, cpu, batch = time_best(lambda: tokenizer.encode_batch(parts, threads=threads), repeats)
        row(f"encode_batch, {threads} thread{'s' if threads > 1 else ''}", wall, cpu)
        joined = numpy.concatenate([numpy.asarray(ids, dtype=numpy.uint32) for ids in batch])
        if len(batch) != len(parts) or not numpy.array_equal(joined, expected):
            raise RuntimeError(f"encode_batch on {threads} threads does not give encode's ids")
        del batch, joined
    for r in rows:
        r["tokens"] = int(expected.size)
        r["pieces"] = len(parts) if r["call"].startswith("encode_batch") else 1
    return rows
