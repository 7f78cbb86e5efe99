"""Exporting models of many rules: time and peak memory of `tokfen export`.

Usage: export_rules.py [--tokfen PATH] [--rules 25000,50000,100000]

Each model is written as a model file of that many rules (every byte pair,
then pairs' tokens followed by a byte: tokens of two and three bytes, each
its own encoding, so both formats take them) and exported to both
formats by the command, each in a fresh process: the wall time of the whole
process, and its peak RSS from GNU time. Models and outputs go to
build/bench/export.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from locations import WORK

EXPORT_WORK = WORK / "export"


def varint(value: int) -> bytes:
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def model_file(rules: list[tuple[int, int]]) -> bytes:
    """Version 1 of the model format: a header, the rules as varints, a CRC."""
    body = b"".join(varint(left) + varint(right) for left, right in rules)
    content = b"\x89TOKFEN\n" + struct.pack("<IIQ", 1, len(rules), len(body)) + body
    return content + struct.pack("<I", zlib.crc32(content))


def rules_of(count: int) -> list[tuple[int, int]]:
    pairs = [(left, right) for left in range(256) for right in range(256)]
    # x y then c, where the rule of (y, c) comes after that of (x, y): the
    # rules in order make the three bytes this one token.
    longer = [(256 + x * 256 + y, c) for c in range(256) for x in range(256) for y in range(x + 1, 256)]
    return (pairs + longer)[:count]


def run(tokfen: str, model: pathlib.Path, fmt: str) -> tuple[float, float]:
    output = EXPORT_WORK / f"{model.stem}.{fmt}"
    with tempfile.NamedTemporaryFile() as report:
        started = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, tokfen, "export", str(model), "--format",
                        fmt, "--output", str(output)], check=True, stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - started
        peak_mb = int(pathlib.Path(report.name).read_text().split()[-1]) / 1024
    output.unlink()
    return seconds, peak_mb


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default = shutil.which("tokfen", path=os.path.dirname(sys.executable)) or "tokfen"
    parser.add_argument("--tokfen", default=default, help="the command to measure")
    parser.add_argument("--rules", default="25000,50000,100000", help="rule counts, comma-separated")
    args = parser.parse_args()
    EXPORT_WORK.mkdir(parents=True, exist_ok=True)
    print(f"{'rules':>8} {'format':>9} {'seconds':>8} {'peak MB':>8}")
    for count in (int(n) for n in args.rules.split(",")):
        model = EXPORT_WORK / f"rules-{count}.tok"
        model.write_bytes(model_file(rules_of(count)))
        for fmt in ("hf", "tiktoken"):
            seconds, peak_mb = run(args.tokfen, model, fmt)
            print(f"{count:>8} {fmt:>9} {seconds:>8.2f} {peak_mb:>8.0f}", flush=True)


if __name__ == "__main__":
    main()
