"""What decoding ids one at a time costs, as a language model's output is
decoded: Tokfen's decode_stream against tokenizers.decoders.DecodeStream.

Usage: decode_stream.py [--size-mb 2] [--merges 8000] [--repeats 3]

On a prefix of the python-docs corpus of run_benchmark.py (built on demand)
and its multi-byte twin (every ASCII letter and digit made a 2- or 3-byte
character, so that more tokens end inside a character), it trains one model
with the gpt2 split rule and --merges rules in this process, exports it for
Hugging Face (export(path, "hf")) and loads that with
tokenizers.Tokenizer.from_file. The ids of each corpus (Tokfen's encode) are
then fed one int a step to a fresh stream of each, on one thread, and the
best of --repeats is printed in µs per token: the Python loop's own cost (a
loop calling a method that does nothing) is printed beside them. Both
streams' texts are checked to be the corpus first. The goal for Tokfen's
step(one id) is at most 1 µs per token.
"""

from __future__ import annotations

import argparse
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tokenizers  # noqa: E402  (the bench extra; fail here rather than after training)
from tokenizers.decoders import DecodeStream  # noqa: E402

import Tokfen  # noqa: E402
from corpora import build_multibyte, build_python_docs, prefix_corpus  # noqa: E402
from machine import machine_description  # noqa: E402


class Idle:
    def step(self, id: int) -> str:
        return ""


def best_seconds(run, repeats: int) -> float:
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def tokfen_text(model: Tokfen.BytePairEncoder, ids: list[int]) -> str:
    stream = model.decode_stream()
    return "".join([stream.step(i) for i in ids]) + stream.flush()


def hugging_face_text(tokenizer: tokenizers.Tokenizer, ids: list[int]) -> str:
    stream = DecodeStream(skip_special_tokens=False)
    return "".join(filter(None, (stream.step(tokenizer, i) for i in ids)))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size-mb", type=float, default=2)
    parser.add_argument("--merges", type=int, default=8000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()

    docs = prefix_corpus(build_python_docs(40), args.size_mb)
    texts = {name: path.read_text(encoding="utf-8") for name, path in
             (("python-docs", docs), ("multibyte", build_multibyte(docs)))}
    model = Tokfen.BytePairEncoder()
    model.train_from_iterator(list(texts.values()), args.merges, word_rule="gpt2")
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / "tokenizer.json"
        model.export(path, "hf")
        tokenizer = tokenizers.Tokenizer.from_file(str(path))

    print(machine_description())
    print(f"{args.size_mb:g} MB prefix of python-docs and its multi-byte twin; gpt2 rule, {args.merges} rules; "
          f"best of {args.repeats}; µs per token, one id a step")
    print("| corpus | tokens | Tokfen decode_stream | tokenizers DecodeStream | ratio | the loop alone |")
    print("|---|---|---|---|---|---|")
    for name, text in texts.items():
        ids = model.encode(text)
        if tokfen_text(model, ids) != text or hugging_face_text(tokenizer, ids) != text:
            raise SystemExit(f"{name}: a stream's text is not the corpus")

        def run_tokfen() -> None:
            stream = model.decode_stream()
            step = stream.step
            for i in ids:
                step(i)

        def run_hugging_face() -> None:
            stream = DecodeStream(skip_special_tokens=False)
            step = stream.step
            for i in ids:
                step(tokenizer, i)

        def run_idle() -> None:
            step = Idle().step
            for i in ids:
                step(i)

        per_token = {run: best_seconds(run, args.repeats) / len(ids) * 1e6
                     for run in (run_tokfen, run_hugging_face, run_idle)}
        print(f"| {name} | {len(ids):,} | {per_token[run_tokfen]:.3f} | {per_token[run_hugging_face]:.3f} | "
              f"{per_token[run_hugging_face] / per_token[run_tokfen]:.1f} | {per_token[run_idle]:.3f} |", flush=True)


if __name__ == "__main__":
    main()
