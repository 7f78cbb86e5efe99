"""Importing vocabularies made to hurt: time and peak memory per case.

Usage: hostile_imports.py [--tokfen PATH] [--only long-token,added,lines,unused,zero,o200k]

  long-token  a rank file of the 256 bytes and one token of 400 KB (and of
              4 MB): the time should grow with the token's length, not with
              its square.
  added       a tokenizer.json with 30,000 added tokens, half of them
              normalized: the time should stay near that of its vocabulary.
  lines       a rank file of 2 million tokens: peak memory against the file's size.
  unused      a small tokenizer.json with 30 MB of [] in a member nothing reads.
  zero        /dev/zero as a rank file: refused without reading it to the
              size limit.
  o200k       o200k_base, as bpe-openai ships it: the usual case.

Each case runs `tokfen import` in a fresh process (the command built by
scripts/setup.sh, or --tokfen): wall time and peak RSS from
/usr/bin/time -v, and the exit status. Files are written to
build/bench/imports.
"""

from __future__ import annotations

import argparse
import base64
import gzip
import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "bench" / "imports"


def rank_lines(tokens) -> str:
    return "".join(f"{base64.b64encode(token).decode()} {rank}\n" for rank, token in enumerate(tokens))


def byte_level_characters() -> dict[int, str]:
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    characters = {b: chr(b) for b in printable}
    extra = 0
    for b in range(256):
        if b not in characters:
            characters[b] = chr(256 + extra)
            extra += 1
    return characters


def tokenizer_json(added=(), unused=None) -> dict:
    characters = byte_level_characters()
    vocabulary = {characters[b]: b for b in range(256)}
    document = {
        "version": "1.0", "truncation": None, "padding": None,
        "added_tokens": [{"id": 256 + k, "content": content, "single_word": False, "lstrip": False,
                          "rstrip": False, "normalized": normalized, "special": not normalized}
                         for k, (content, normalized) in enumerate(added)],
        "normalizer": None,
        "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True},
        "post_processor": None, "decoder": None,
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False, "ignore_merges": False,
                  "vocab": vocabulary, "merges": []},
    }
    if unused is not None:
        document["unused"] = unused
    return document


def make_cases(only: set[str]) -> list[tuple[str, list[str], pathlib.Path | None]]:
    WORK.mkdir(parents=True, exist_ok=True)
    cases = []
    bytes_only = [bytes([b]) for b in range(256)]
    if "long-token" in only:
        for size in (400_000, 4_000_000):
            path = WORK / f"long_token_{size}.tiktoken"
            random.seed(size)
            token = bytes(random.choice(b"abcdefgh") for _ in range(size))
            path.write_text(rank_lines(bytes_only + [token]))
            cases.append((f"long-token {size // 1000} KB", ["--tiktoken", str(path), "--word-rule", "gpt2"], path))
    if "added" in only:
        path = WORK / "added_30k.json"
        added = [(f"<|special_{k}|>", False) if k % 2 else (f"[word {k}]", True) for k in range(30000)]
        path.write_text(json.dumps(tokenizer_json(added)))
        cases.append(("added 30k", ["--hf", str(path)], path))
    if "lines" in only:
        path = WORK / "lines_2m.tiktoken"
        random.seed(2)
        tokens = set()
        while len(tokens) < 2_000_000:
            tokens.add(bytes(random.choice(b"abcdefghijklmnop") for _ in range(random.randint(2, 9))))
        path.write_text(rank_lines(bytes_only + sorted(tokens, key=lambda t: (len(t), t))))
        cases.append(("lines 2M", ["--tiktoken", str(path), "--word-rule", "gpt2"], path))
    if "unused" in only:
        path = WORK / "unused_30mb.json"
        text = json.dumps(tokenizer_json())
        path.write_text(text[:-1] + ', "unused": [' + ",".join(["[]"] * 10_000_000) + "]}")
        cases.append(("unused 30 MB of []", ["--hf", str(path)], path))
    if "zero" in only:
        cases.append(("/dev/zero", ["--tiktoken", "/dev/zero", "--word-rule", "gpt2"], None))
    if "o200k" in only:
        import bpe_openai.data  # noqa: F401  (only to find the file)
        packed = pathlib.Path(bpe_openai.data.__path__[0]) / "o200k_base.tiktoken.gz"
        path = WORK / "o200k_base.tiktoken"
        path.write_bytes(gzip.decompress(packed.read_bytes()))
        cases.append(("o200k_base", ["--tiktoken", str(path), "--word-rule", "o200k"], path))
    return cases


def run(tokfen: str, arguments: list[str]) -> tuple[float, float, int, str]:
    output = WORK / "out.tok"
    command = ["/usr/bin/time", "-v", tokfen, "import", *arguments, "--output", str(output)]
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    message = next((line for line in result.stderr.splitlines() if "cannot import" in line or "error" in line), "")
    return elapsed, peak_kb / 1024, result.returncode, message[:100]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tokfen", default=shutil.which("tokfen", path=str(ROOT / ".venv" / "bin")))
    parser.add_argument("--only", default="long-token,added,lines,unused,zero,o200k")
    options = parser.parse_args()
    only = set(options.only.split(","))
    print(f"{'case':<22} {'file MB':>8} {'seconds':>8} {'peak MB':>8} {'exit':>5}  message")
    for name, arguments, path in make_cases(only):
        size = path.stat().st_size / 1e6 if path is not None else float("nan")
        elapsed, peak, status, message = run(options.tokfen, arguments)
        print(f"{name:<22} {size:>8.2f} {elapsed:>8.2f} {peak:>8.1f} {status:>5}  {message}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
