"""tiktoken's split patterns as Tokfen names them, and where a text can be cut
so that each part splits into exactly the words of the whole.

The pattern strings are read from tokenizer/splitting/named_patterns.hpp, the
one place the project spells them, so the peers get the very expressions
Tokfen's hand-written splitters claim to follow."""

from __future__ import annotations

import re

from locations import ROOT

PATTERN_HEADER = ROOT / "tokenizer" / "splitting" / "named_patterns.hpp"
# Rules whose rows the benchmark prints by default.
BENCHMARKED_RULES = ("cl100k", "o200k")
BLOCK_SIZE = 1 << 20

_RAW_PIECE = re.compile(r'R"\((.*?)\)"', re.S)
_DEFINITION = re.compile(r"inline constexpr std::string_view (\w+)_pattern =(.*?);", re.S)


def named_patterns() -> dict[str, str]:
    """{'gpt2': ..., 'cl100k': ..., 'o200k': ...}: each constant's raw string
    pieces joined, as the compiler joins adjacent literals."""
    source = PATTERN_HEADER.read_text(encoding="utf-8")
    patterns = {name: "".join(_RAW_PIECE.findall(body)) for name, body in _DEFINITION.findall(source)}
    if not all(patterns.get(name) for name in ("gpt2", "cl100k", "o200k")):
        raise RuntimeError(f"could not read the three split patterns from {PATTERN_HEADER}")
    return patterns


# A line break after an ASCII byte that is not whitespace, before an ASCII
# letter. Under all three patterns a word ends right after such a line break
# (no alternative carries a line break on into a letter, and none starts a
# word with one), and the text before it ends the same way whether more text
# follows or not: `\s++$` at the end of a part could only claim whitespace
# before the line break, and there is none. Cutting elsewhere after a line
# break is not safe: o200k carries punctuation's line breaks on into a '/',
# and gpt2 ends a part's "  \n" as one word where the whole text has two.
_SAFE_CUT_TEXT = re.compile(r"[!-~]\n(?=[A-Za-z])")
_PRINTABLE = range(ord("!"), ord("~") + 1)


def _is_letter(byte: int) -> bool:
    return ord("A") <= byte <= ord("Z") or ord("a") <= byte <= ord("z")


def last_safe_cut(data: bytes, start: int = 0) -> int | None:
    """The offset just after the last safe line break of data[start:], or None."""
    end = len(data) - 1  # a cut needs a letter after the line break
    while True:
        at = data.rfind(b"\n", start + 1, end)
        if at < 0:
            return None
        if data[at - 1] in _PRINTABLE and _is_letter(data[at + 1]):
            return at + 1
        end = at


def safe_blocks(path: str, size: int = BLOCK_SIZE):
    """The file's bytes in blocks of about `size`, each cut at a safe place, so
    that counting the blocks as separate texts counts the words of the file."""
    with open(path, "rb") as file:
        pending = b""
        while True:
            data = file.read(size)
            if not data:
                break
            pending = pending + data if pending else data
            cut = last_safe_cut(pending, max(0, len(pending) - size - 2))
            if cut is None:
                continue  # no safe place yet: read on
            yield pending[:cut]
            pending = pending[cut:]
        if pending:
            yield pending


def safe_pieces(text: str, size: int = 1 << 16) -> list[str]:
    """The text cut into pieces of about `size` characters at safe places:
    encoding each piece on its own gives the whole text's ids."""
    out, start = [], 0
    while start < len(text):
        match = _SAFE_CUT_TEXT.search(text, start + size)
        end = len(text) if match is None else match.end()
        out.append(text[start:end])
        start = end
    return out
