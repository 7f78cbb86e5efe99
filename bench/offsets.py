"""What giving each token's start costs: encode_with_offsets against
encode_to_numpy, one call on one thread.

Usage: offsets.py [--size-mb 8] [--merges 8000] [--repeats 7]

On a prefix of the python-docs corpus of run_benchmark.py (built on demand)
and its multi-byte twin (every ASCII letter and digit made a 2- or 3-byte
character), it trains two models in this process, each with --merges rules:
  delimiters        the delimiter rule (encodes texts whole)
  o200k + special   the o200k split rule, with two special tokens added
                    before the rules (so model ids and rule numbers differ)
and times, best of --repeats taken in turns, each call on each corpus given
as a str (character offsets) and as bytes (byte offsets), in MB of UTF-8 per
second of the calling thread's processor time, after checking that both
calls give the same ids. The goal is at least half the rate of
encode_to_numpy.
"""

from __future__ import annotations

import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import numpy  # noqa: E402  (the bench extra; fail here rather than after training)

import Tokfen  # noqa: E402
from corpora import MB, build_multibyte, build_python_docs, prefix_corpus  # noqa: E402


def best_seconds(calls, repeats: int) -> list[float]:
    """The best time of each call, taken in turns so that both meet the same
    moments of a busy machine. The time is the calling thread's processor
    time: the work runs on that thread (the GIL released), and time spent
    waiting for a core another process holds is left out."""
    best = [float("inf")] * len(calls)
    for _ in range(repeats):
        for k, call in enumerate(calls):
            start = time.thread_time()
            call()
            best[k] = min(best[k], time.thread_time() - start)
    return best


def trained_models(texts: list[str], merges: int) -> dict[str, Tokfen.BytePairEncoder]:
    delimiters = Tokfen.BytePairEncoder()
    delimiters.train_from_iterator(texts, merges)
    o200k = Tokfen.BytePairEncoder()
    o200k.train_from_iterator(texts, merges, word_rule="o200k", special_tokens=["<|endoftext|>", "<|fim|>"])
    return {"delimiters": delimiters, "o200k + special": o200k}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-mb", type=float, default=8)
    parser.add_argument("--merges", type=int, default=8000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()

    docs = prefix_corpus(build_python_docs(40), args.size_mb)
    corpora = {"python-docs": docs, "multibyte": build_multibyte(docs)}
    texts = {name: path.read_text(encoding="utf-8") for name, path in corpora.items()}
    models = trained_models(list(texts.values()), args.merges)
    print(f"{args.size_mb:g} MB prefix of python-docs and its multi-byte twin; {args.merges} rules; best of {args.repeats}")
    print("| model | corpus | input | encode_to_numpy MB/s | encode_with_offsets MB/s | ratio |")
    print("|---|---|---|---|---|---|")
    for model_name, model in models.items():
        for corpus_name, text in texts.items():
            for input_name, data in (("str", text), ("bytes", text.encode())):
                megabytes = len(text.encode()) / MB
                ids, starts = model.encode_with_offsets(data)
                if not numpy.array_equal(ids, model.encode_to_numpy(data)) or len(starts) != len(ids):
                    raise SystemExit(f"{model_name}, {corpus_name}, {input_name}: the ids differ")
                del ids, starts
                plain, with_offsets = best_seconds(
                    [lambda: model.encode_to_numpy(data), lambda: model.encode_with_offsets(data)], args.repeats
                )
                print(
                    f"| {model_name} | {corpus_name} | {input_name} | {megabytes / plain:.1f} | "
                    f"{megabytes / with_offsets:.1f} | {plain / with_offsets:.2f} |",
                    flush=True,
                )


if __name__ == "__main__":
    main()
