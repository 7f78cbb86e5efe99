"""The benchmark's corpora, built on demand under build/bench/corpora and
reused while they exist."""

from __future__ import annotations

import math
import pathlib
import sys

from locations import WORK

MB = 1e6

# The multi-byte corpus: the python-docs text with every ASCII letter and digit
# replaced by a character of 2 or 3 UTF-8 bytes.
MULTIBYTE_FROM = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
MULTIBYTE_TO = (
    "абвгдежзийклмнопрстуфхцчшщ"  # a-z -> Cyrillic (2 bytes each)
    "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩϘϚ"  # A-Z -> Greek capitals (2 bytes each)
    "〇一二三四五六七八九"  # 0-9 -> CJK numerals (3 bytes each)
)


def build_python_docs(size_mb: float) -> pathlib.Path:
    """pydoc_data.topics, then every .py file of the standard library in sorted
    path order, joined by newlines, cut at the last newline before size_mb."""
    import sysconfig

    version = "".join(map(str, sys.version_info[:2]))
    path = WORK / "corpora" / f"python-docs-{size_mb:g}MB-py{version}.txt"
    if path.exists():
        return path
    from pydoc_data.topics import topics

    stdlib = pathlib.Path(sysconfig.get_paths()["stdlib"])
    files = sorted(
        (p for p in stdlib.rglob("*.py") if "site-packages" not in p.relative_to(stdlib).parts),
        key=lambda p: p.relative_to(stdlib).as_posix(),
    )
    limit = int(size_mb * MB)
    parts = ["\n".join(topics[name] for name in sorted(topics))]
    total = len(parts[0].encode())
    for file in files:
        if total >= limit:
            break
        part = file.read_bytes().decode("utf-8", errors="replace")
        parts.append(part)
        total += len(part.encode()) + 1
    data = "\n".join(parts).encode()
    if len(data) > limit:
        data = data[: data.rindex(b"\n", 0, limit) + 1]
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def build_multibyte(source: pathlib.Path) -> pathlib.Path:
    path = source.with_name(source.name.replace("python-docs", "multibyte"))
    if not path.exists():
        table = str.maketrans(MULTIBYTE_FROM, MULTIBYTE_TO)
        path.write_text(source.read_text(encoding="utf-8").translate(table), encoding="utf-8")
    return path


def prefix_corpus(source: pathlib.Path, size_mb: float) -> pathlib.Path:
    path = source.with_name(f"{source.stem}-prefix-{size_mb:g}MB.txt")
    if not path.exists():
        data = source.read_bytes()
        limit = int(size_mb * MB)
        if len(data) > limit:
            data = data[: data.rindex(b"\n", 0, limit) + 1]
        path.write_bytes(data)
    return path


def repeated_corpus(source: pathlib.Path, size_mb: float) -> pathlib.Path:
    """`source` written out whole as many times as it takes to reach size_mb,
    each copy ending with a line break so that no word spans two copies."""
    path = source.with_name(f"{source.stem}-repeated-{size_mb:g}MB.txt")
    if not path.exists():
        data = source.read_bytes()
        if not data.endswith(b"\n"):
            data += b"\n"
        partial = path.with_suffix(".partial")
        with open(partial, "wb") as file:
            for _ in range(max(1, math.ceil(size_mb * MB / len(data)))):
                file.write(data)
        partial.rename(path)  # an interrupted run leaves no short file behind
    return path


def pieces(text: str, size: int = 1 << 16) -> list[str]:
    """The text cut into pieces of about `size` characters, each ending right
    after a line break. A line break is always a word of its own and no rule
    involves it, so encoding the pieces one by one gives the same ids."""
    out, start = [], 0
    while start < len(text):
        end = text.find("\n", start + size)
        end = len(text) if end < 0 else end + 1
        out.append(text[start:end])
        start = end
    return out
