"""Importing vocabularies made to hurt: time and peak memory per case.

Usage: hostile_imports.py [--tokfen PATH] [--only CASES] [--via WAYS]
                          [--before-tokfen PATH] [--before-module DIR]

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
  cl100k      cl100k_base, as bpe-openai ships it.
  random      a rank file of 2 million tokens of random bytes, 2 to 16 of
              them, in base64 as o200k's are: peak memory against the
              file's size.
  hf-large    a tokenizer.json of a million merges of random pairs (tokens
              of up to 16 bytes): the same for a tokenizer.json.

CASES is a comma-separated list of the above (all but random and hf-large
by default, which take a minute each). WAYS picks how each case is
imported, each in a fresh process:

  cli     `tokfen import` (the command built by scripts/setup.sh, or
          --tokfen): wall time and peak RSS from /usr/bin/time -v.
  file    BytePairEncoder.from_tiktoken(path) or from_hf(path).
  dict    from_tiktoken with the ranks as a dict of bytes to int (rank
          files only), the dict made before the call.

For the Python ways the process reports its resident size before the call
and its peak (VmHWM) after it; "x file" is the peak less that size (the
interpreter, the module and any dict), over the file's size. For the
command it is the whole peak over the file's size. Files are written to
build/bench/imports.

To compare two builds, name the older command (--before-tokfen) and the
directory holding the older module's Tokfen.*.so (--before-module):
each case and way then runs on the older build and on this one back to
back, in rows marked "before" and "after", and a summary at the end puts
each case's peaks (and times the file) side by side.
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

# Imports in a fresh interpreter, which reports its resident size before
# the call and its peak after it (a forked child's rusage would start from
# the parent's peak).
IMPORT = """
import base64, os, sys
# The editable install's import hook comes before PYTHONPATH: an older
# module is loaded by its path.
directory = os.environ.get("TOKFEN_BENCH_MODULE_DIR")
if directory:
    import importlib.util, pathlib
    found = sorted(pathlib.Path(directory).glob("Tokfen.*.so"))[0]
    spec = importlib.util.spec_from_file_location("Tokfen", found)
    Tokfen = importlib.util.module_from_spec(spec)
    sys.modules["Tokfen"] = Tokfen
    spec.loader.exec_module(Tokfen)
else:
    import Tokfen
def kilobytes(field):
    return int(open("/proc/self/status").read().split(field + ":")[1].split()[0])
way, kind, path = sys.argv[1:4]
arguments = dict(word_rule=sys.argv[4]) if kind == "tiktoken" else {}
source = path
if way == "dict":
    with open(path, "rb") as file:
        source = {base64.b64decode(token): int(rank) for token, rank in (line.split() for line in file if line.strip())}
before = kilobytes("VmRSS")
try:
    if kind == "tiktoken":
        Tokfen.BytePairEncoder.from_tiktoken(source, **arguments)
    else:
        Tokfen.BytePairEncoder.from_hf(source)
    status, message = 0, ""
except (ValueError, OSError) as error:
    status, message = 1, str(error)
print(before, kilobytes("VmHWM"), status, message.replace(chr(10), " ")[:100])
"""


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


def random_merges(count: int, seed: int) -> tuple[list[bytes], list[tuple[bytes, bytes]]]:
    """The 256 bytes and `count` tokens, each the join of two earlier ones
    (of up to 16 bytes together), with those merges in order."""
    random.seed(seed)
    tokens = [bytes([b]) for b in range(256)]
    known = set(tokens)
    merges = []
    while len(merges) < count:
        left, right = random.choice(tokens), random.choice(tokens)
        joined = left + right
        if len(joined) > 16 or joined in known:
            continue
        known.add(joined)
        tokens.append(joined)
        merges.append((left, right))
    return tokens, merges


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
    if "cl100k" in only:
        import bpe_openai.data  # noqa: F401  (only to find the file)
        packed = pathlib.Path(bpe_openai.data.__path__[0]) / "cl100k_base.tiktoken.gz"
        path = WORK / "cl100k_base.tiktoken"
        path.write_bytes(gzip.decompress(packed.read_bytes()))
        cases.append(("cl100k_base", ["--tiktoken", str(path), "--word-rule", "cl100k"], path))
    if "random" in only:
        path = WORK / "random_2m.tiktoken"
        if not path.exists():
            random.seed(16)
            tokens = set()
            while len(tokens) < 2_000_000:
                tokens.add(random.randbytes(random.randint(2, 16)))
            path.write_text(rank_lines(bytes_only + sorted(tokens, key=lambda t: (len(t), t))))
        cases.append(("random 2M", ["--tiktoken", str(path), "--word-rule", "o200k"], path))
    if "hf-large" in only:
        path = WORK / "merges_1m.json"
        if not path.exists():
            characters = byte_level_characters()
            tokens, merges = random_merges(1_000_000, 1)
            document = tokenizer_json()
            written = ["".join(characters[b] for b in token) for token in tokens]
            document["model"]["vocab"] = {text: id for id, text in enumerate(written)}
            document["model"]["merges"] = [
                "".join(characters[b] for b in left) + " " + "".join(characters[b] for b in right)
                for left, right in merges]
            path.write_text(json.dumps(document, ensure_ascii=False), encoding="utf-8")
        cases.append(("tokenizer.json 1M", ["--hf", str(path)], path))
    return cases


def run_command(tokfen: str, arguments: list[str]) -> tuple[float, float, float, float, int, str]:
    """Wall and CPU seconds, resident MB before the import (none: 0) and at
    its peak, the exit status and the message of `tokfen import`."""
    output = WORK / "out.tok"
    command = ["/usr/bin/time", "-v", tokfen, "import", *arguments, "--output", str(output)]
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    field = lambda name: re.search(name + r": ([\d.]+)", result.stderr).group(1)  # noqa: E731
    cpu = float(field("User time \\(seconds\\)")) + float(field("System time \\(seconds\\)"))
    peak_kb = int(field("Maximum resident set size \\(kbytes\\)"))
    message = next((line for line in result.stderr.splitlines() if "cannot import" in line or "error" in line), "")
    return elapsed, cpu, 0.0, peak_kb / 1024, result.returncode, message[:100]


def run_python(way: str, arguments: list[str], module: str | None = None) -> tuple[float, float, float, float, int, str]:
    """The same for an import in Python, the time being the whole process's;
    `module` is a directory holding the module to load instead of the installed one."""
    kind, path = ("hf", arguments[1]) if arguments[0] == "--hf" else ("tiktoken", arguments[1])
    word_rule = arguments[3] if kind == "tiktoken" else ""
    start = time.perf_counter()
    times = os.times()
    environment = dict(os.environ)
    if module is not None:
        environment["TOKFEN_BENCH_MODULE_DIR"] = module
    result = subprocess.run([sys.executable, "-c", IMPORT, way, kind, path, word_rule], capture_output=True, text=True,
                            env=environment)
    elapsed = time.perf_counter() - start
    after = os.times()
    cpu = after.children_user + after.children_system - times.children_user - times.children_system
    if result.returncode != 0:
        return elapsed, cpu, 0.0, float("nan"), result.returncode, result.stderr.strip().splitlines()[-1][:100]
    before_kb, peak_kb, status, message = result.stdout.split(" ", 3)
    return elapsed, cpu, int(before_kb) / 1024, int(peak_kb) / 1024, int(status), message.strip()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tokfen", default=shutil.which("tokfen", path=str(ROOT / ".venv" / "bin")))
    parser.add_argument("--only", default="long-token,added,lines,unused,zero,o200k,cl100k")
    parser.add_argument("--via", default="cli", help="cli, file and dict, comma-separated")
    parser.add_argument("--before-tokfen", help="an older tokfen command to compare with (the cli way)")
    parser.add_argument("--before-module", help="the directory of an older module to compare with (the Python ways)")
    options = parser.parse_args()
    only = set(options.only.split(","))
    ways = options.via.split(",")
    comparing = options.before_tokfen is not None or options.before_module is not None
    builds = [("before", options.before_tokfen or options.tokfen, options.before_module), ("after", options.tokfen, None)]
    if not comparing:
        builds = builds[1:]
    print(f"{'case':<22} {'via':<5} {'build':<6} {'file MB':>8} {'seconds':>8} {'cpu s':>6} {'start MB':>9} "
          f"{'peak MB':>8} {'x file':>6} {'exit':>5}  message")
    peaks: dict[tuple[str, str], dict[str, tuple[float, float, float]]] = {}
    for name, arguments, path in make_cases(only):
        size = path.stat().st_size / 1e6 if path is not None else float("nan")
        for way in ways:
            if way == "dict" and (path is None or arguments[0] != "--tiktoken"):
                continue
            for build, tokfen, module in builds:
                if way == "cli":
                    elapsed, cpu, before, peak, status, message = run_command(tokfen, arguments)
                else:
                    elapsed, cpu, before, peak, status, message = run_python(way, arguments, module)
                ratio = (peak - before) * 1.048576 / size if path is not None else float("nan")
                shown = build if comparing else ""
                print(f"{name:<22} {way:<5} {shown:<6} {size:>8.2f} {elapsed:>8.2f} {cpu:>6.2f} {before:>9.1f} "
                      f"{peak:>8.1f} {ratio:>6.1f} {status:>5}  {message}", flush=True)
                peaks.setdefault((name, way), {})[build] = (cpu, peak - before, ratio)
    if comparing:
        print(f"\n{'case':<22} {'via':<5} {'before: cpu s, MB, x file':>27} {'after: cpu s, MB, x file':>27}")
        for (name, way), builds_seen in peaks.items():
            shown = [f"{cpu:.2f} s, {mb:.0f} MB, {ratio:.1f}" for cpu, mb, ratio in
                     (builds_seen.get(build, (float("nan"),) * 3) for build in ("before", "after"))]
            print(f"{name:<22} {way:<5} {shown[0]:>27} {shown[1]:>27}")


if __name__ == "__main__":
    sys.exit(main())
