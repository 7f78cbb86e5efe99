"""Trains a tokenizer on a text file and shows what it learned.

Usage: train_demo.py [CORPUS] [--merges N] [--output MODEL]

Without CORPUS it trains on the English help texts bundled with every Python
installation (pydoc_data.topics), written to build/corpus/pydoc_topics.txt.
The trained model is saved to MODEL (build/models/<corpus name>.tok by
default) and loaded back into a new tokenizer, which must encode alike.
"""

import argparse
import pathlib
import time

import Tokfen

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = "Tokenizers turn text into numbers: héllo wörld, 日本語 and 🙂 included."


def default_corpus() -> pathlib.Path:
    from pydoc_data.topics import topics

    path = ROOT / "build" / "corpus" / "pydoc_topics.txt"
    if not path.exists():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("\n".join(topics[name] for name in sorted(topics)), encoding="utf-8")
    return path


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus", nargs="?", type=pathlib.Path, help="text file to train on")
    parser.add_argument("--merges", type=int, default=2000, help="number of merge rules to learn")
    parser.add_argument("--output", type=pathlib.Path, help="where to save the trained model")
    args = parser.parse_args()

    corpus = args.corpus or default_corpus()
    data = corpus.read_bytes()
    print(f"corpus: {corpus} ({len(data) / 1e6:.2f} MB)")

    tokenizer = Tokfen.BytePairEncoder()
    start = time.perf_counter()
    tokenizer.train(str(corpus), args.merges, False)
    elapsed = time.perf_counter() - start

    learned = len(tokenizer.merges)
    text = data.decode("utf-8", errors="replace")
    start = time.perf_counter()
    ids = tokenizer.encode(text)
    encode_time = time.perf_counter() - start
    print(f"trained: {learned} rules learned ({args.merges} asked for) in {elapsed:.2f} s")
    print(f"encoded the corpus in {encode_time:.2f} s: {len(text.encode())} bytes -> {len(ids)} tokens, "
          f"{len(text.encode()) / max(len(ids), 1):.2f} bytes per token")

    sample_ids = tokenizer.encode(SAMPLE)
    decoded = bytes(tokenizer.decode(sample_ids)).decode("utf-8")
    print(f"sample:  {SAMPLE}")
    print(f"ids:     {sample_ids}")
    print(f"decoded: {decoded}")
    print(f"round trip exact: {decoded == SAMPLE}")

    model = args.output or ROOT / "build" / "models" / f"{corpus.stem}.tok"
    model.parent.mkdir(parents=True, exist_ok=True)
    tokenizer.save(model)
    reloaded = Tokfen.BytePairEncoder()
    reloaded.load(model)
    print(f"saved:   {model} ({model.stat().st_size} bytes, {reloaded.vocab_size} ids)")
    print(f"loaded back, encodes alike: {reloaded.encode(text) == ids and reloaded.merges == tokenizer.merges}")


if __name__ == "__main__":
    main()
