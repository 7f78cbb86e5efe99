"""Many short texts: a batch of one-line texts against the same bytes as one
text, with o200k (from bpe-openai's copy, nothing downloaded) and with a
model Tokfen trains on the same lines. The texts are the lines of the
standard library's sources (one text per line, as `datasets.map(batched=True)`
hands a tokenizer its rows). Prints MB/s of wall and of CPU time, the best of
--repeats calls, one thread unless the call says otherwise, and each call's
rate over the one-text `encode`'s. Every batch's ids are checked against
`encode` of each line.

    .venv/bin/python bench/short_texts.py [--lines 304000] [--repeats 3] [--merges 8000]
"""

from __future__ import annotations

import argparse
import pathlib
import sys
import sysconfig

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from measure import time_best  # noqa: E402


def stdlib_lines(count: int) -> list[str]:
    stdlib = pathlib.Path(sysconfig.get_paths()["stdlib"])
    lines: list[str] = []
    for path in sorted(stdlib.rglob("*.py"), key=lambda p: p.relative_to(stdlib).as_posix()):
        if "site-packages" in path.relative_to(stdlib).parts:
            continue
        try:
            lines += path.read_text(encoding="utf-8").splitlines(keepends=True)
        except (UnicodeDecodeError, OSError):
            continue
        if len(lines) >= count:
            break
    return lines[:count]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", type=int, default=304_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--merges", type=int, default=8000)
    options = parser.parse_args()

    import Tokfen

    lines = stdlib_lines(options.lines)
    text = "".join(lines)
    megabytes = len(text.encode()) / 1e6
    print(f"{len(lines)} lines, {megabytes:.1f} MB, {megabytes * 1e6 / len(lines):.0f} bytes a line")

    trained = Tokfen.BytePairEncoder()
    trained.train_from_iterator(lines, options.merges, word_rule="o200k")
    models = [("o200k_base", Tokfen.BytePairEncoder.from_pretrained("o200k_base")),
              (f"trained, {options.merges} rules, o200k rule", trained)]
    print(f"{'model':<34} {'call':<42} {'MB/s':>7} {'MB/CPU s':>9} {'x one text':>10}")
    for name, tokenizer in models:
        expected = [tokenizer.encode(line) for line in lines]
        if tokenizer.encode_batch(lines, threads=2) != expected:
            raise RuntimeError(f"{name}: encode_batch's ids are not encode's of each line")
        ids, starts = tokenizer.encode_batch_to_numpy(lines, threads=2)
        if [ids[a:b].tolist() for a, b in zip(starts[:-1], starts[1:])] != expected:
            raise RuntimeError(f"{name}: encode_batch_to_numpy's ids are not encode's of each line")
        del expected, ids, starts
        table = [
            ("encode(one text)", lambda: tokenizer.encode(text)),
            ("encode_to_numpy(one text)", lambda: tokenizer.encode_to_numpy(text)),
            ("encode_batch(lines, threads=1)", lambda: tokenizer.encode_batch(lines, threads=1)),
            ("encode_batch_to_numpy(lines, threads=1)", lambda: tokenizer.encode_batch_to_numpy(lines, threads=1)),
            ("[encode(line) for line in lines]", lambda: [tokenizer.encode(line) for line in lines]),
            ("encode_batch(lines, threads=2)", lambda: tokenizer.encode_batch(lines, threads=2)),
            ("encode_batch_to_numpy(lines, threads=2)", lambda: tokenizer.encode_batch_to_numpy(lines, threads=2)),
        ]
        one_text = None
        for call, function in table:
            wall, cpu, _ = time_best(function, options.repeats)
            one_text = one_text or wall
            print(f"{name:<34} {call:<42} {megabytes / wall:7.1f} {megabytes / cpu:9.1f} {one_text / wall:9.2f}x")


if __name__ == "__main__":
    main()
