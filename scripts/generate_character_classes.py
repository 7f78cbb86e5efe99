#!/usr/bin/env python3
r"""Writes tokenizer/splitting/character_class_tables.cpp: the character classes
the named split patterns (gpt2, cl100k, o200k) ask about, for every code
point, exactly as tiktoken's engine reads them.

The classes are not taken from a Unicode database but from tiktoken itself:
its engine (Rust's fancy-regex over the regex crate) carries its own Unicode
tables, and a named splitter must agree with it, not with whichever Unicode
version another library has. Each class X is probed by encoding "a" + c for
the code points c under the pattern  a(?:X)|[\s\S]  (see Probe): the tokens
tell whether "a" + c was one piece, that is whether c is in X.

    .venv/bin/python scripts/generate_character_classes.py          # write
    .venv/bin/python scripts/generate_character_classes.py --check  # compare

Needs tiktoken (pip install tiktoken). tests/python/test_named_splitters_tiktoken.py
runs the same probe and compares it with the committed tables.
"""

from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

OUTPUT = Path(__file__).resolve().parent.parent / "tokenizer" / "splitting" / "character_class_tables.cpp"
CODE_POINTS = 0x110000
SURROGATES = range(0xD800, 0xE000)

# The bits of a class byte; tokenizer/splitting/character_classes.hpp spells
# the same values.
LETTER = 1  # \p{L}
NUMBER = 2  # \p{N}
SPACE = 4  # \s
OTHER = 8  # [^\s\p{L}\p{N}]
UPPER = 16  # [\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}], o200k's first letter run
LOWER = 32  # [\p{Ll}\p{Lm}\p{Lo}\p{M}], o200k's second letter run
NEWLINE = 64  # [\r\n]

# The probed classes and the bits each gives. They are disjoint (checked).
PROBED = {
    r"\p{Lu}": LETTER | UPPER,
    r"\p{Lt}": LETTER | UPPER,
    r"\p{Ll}": LETTER | LOWER,
    r"\p{Lm}": LETTER | UPPER | LOWER,
    r"\p{Lo}": LETTER | UPPER | LOWER,
    r"\p{M}": OTHER | UPPER | LOWER,
    r"\p{N}": NUMBER,
    r"\s": SPACE,
}

# The case-insensitive letters of the contractions ('(?i:...)' in cl100k and
# o200k) and the code points tiktoken's engine lets each match; the
# splitters spell these out.
CASELESS_LETTERS = "sdmtlver"

BLOCK_BITS = 7  # code points per block: 128 (tokenizer/splitting/character_classes.hpp)


def probed_code_points() -> list[int]:
    return [c for c in range(CODE_POINTS) if c not in SURROGATES]


class Probe:
    r"""Tells, for a pattern X, which code points c make "a" + c one piece
    of  a(?:X)|[\s\S]  under tiktoken's engine.

    The vocabulary is the 256 single bytes and "a" + b for every byte b: the
    piece "a" + c encodes to "a" + (c's first byte) and the rest of c's
    bytes, while "a" and c apart encode to "a" and c's bytes, so the tokens
    tell which way each "a" + c was cut."""

    def __init__(self) -> None:
        import tiktoken

        ranks = {bytes([b]): b for b in range(256)}
        ranks.update({b"a" + bytes([b]): 256 + b for b in range(256)})
        self.make_encoding = lambda pattern: tiktoken.Encoding(
            "probe", pat_str=pattern, mergeable_ranks=ranks, special_tokens={}
        )
        self._in_any_class: list[int] | None = None

    def in_any_class(self) -> list[int]:
        """The code points of ANY_CLASS, the only ones the classes hold."""
        if self._in_any_class is None:
            self._in_any_class = sorted(self.members(ANY_CLASS, probed_code_points()))
        return self._in_any_class

    def members(self, class_pattern: str, candidates: list[int]) -> set[int]:
        encoding = self.make_encoding(f"a(?:{class_pattern})|[\\s\\S]")
        tokens = encoding.encode_ordinary("".join("a" + chr(c) for c in candidates))
        found = set()
        at = 0
        for c in candidates:
            length = len(chr(c).encode())
            if tokens[at] == ord("a"):
                at += 1 + length
            else:
                found.add(c)
                at += length
        if at != len(tokens):
            raise SystemExit(f"the probe of {class_pattern} did not come out as expected")
        return found


# Every code point any class or caseless letter holds: the classes are
# probed over these only, which is quicker than over all of Unicode.
ANY_CLASS = r"[\p{L}\p{M}\p{N}\s]|(?i:[sdmtlver])"


def probe_classes(probe: Probe) -> bytearray:
    """The class byte of every code point (surrogates: 0, no text holds them)."""
    classes = bytearray(CODE_POINTS)
    seen: dict[int, str] = {}
    candidates = probe.in_any_class()
    for pattern, bits in PROBED.items():
        for c in probe.members(pattern, candidates):
            if c in seen:
                raise SystemExit(f"U+{c:04X} is in both {seen[c]} and {pattern}: the classes are not disjoint")
            seen[c] = pattern
            classes[c] = bits
    for c in probed_code_points():
        if classes[c] == 0:
            classes[c] = OTHER
    classes[0x0A] |= NEWLINE
    classes[0x0D] |= NEWLINE
    return classes


def probe_caseless_letters(probe: Probe) -> dict[str, set[int]]:
    candidates = probe.in_any_class()
    return {letter: probe.members(f"(?i:{letter})", candidates) for letter in CASELESS_LETTERS}


# A letter first assigned in each Unicode version, newest last: the newest
# one tiktoken's engine knows names the version of its tables.
FIRST_LETTERS_OF_VERSION = {
    "14.0": 0x0870,  # ARABIC LETTER ALEF WITH ATTACHED FATHA
    "15.0": 0x1E030,  # MODIFIER LETTER CYRILLIC SMALL A
    "15.1": 0x2EBF0,  # CJK UNIFIED IDEOGRAPH-2EBF0
    "16.0": 0x105C0,  # TODHRI LETTER A
    "17.0": 0x10940,  # SIDETIC LETTER N01
}


def unicode_version(classes: bytes) -> str:
    known = [version for version, c in FIRST_LETTERS_OF_VERSION.items() if classes[c] & LETTER]
    return known[-1] if known else "older than 14.0"


def tiktoken_version() -> str:
    from importlib.metadata import version

    return version("tiktoken")


def blocks_of(classes: bytes) -> tuple[list[int], list[bytes]]:
    size = 1 << BLOCK_BITS
    index: list[int] = []
    blocks: list[bytes] = []
    numbered: dict[bytes, int] = {}
    for start in range(0, CODE_POINTS, size):
        block = bytes(classes[start : start + size])
        if block not in numbered:
            numbered[block] = len(blocks)
            blocks.append(block)
        index.append(numbered[block])
    if len(blocks) > 256:
        raise SystemExit(f"{len(blocks)} distinct blocks: the block index no longer fits a byte")
    return index, blocks


def numbers(values, per_line: int) -> str:
    values = list(values)
    lines = []
    for start in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[start : start + per_line]) + ",")
    return "\n".join(lines)


def render(classes: bytes, version: str) -> str:
    unicode = unicode_version(classes)
    index, blocks = blocks_of(classes)
    block_rows = "\n".join(
        f"    {{  // block {n}\n" + numbers(block, 32).replace("\n    ", "\n        ").replace("    ", "        ", 1) + "\n    },"
        for n, block in enumerate(blocks)
    )
    return f"""\
// Generated by scripts/generate_character_classes.py; do not edit.
//
// The character classes of the named split patterns for every code point,
// probed from tiktoken {version}'s own engine (Rust's regex crate, whose
// tables are Unicode {unicode} there): what tiktoken's \\p{{L}}, \\p{{Lu}}, \\p{{Lt}},
// \\p{{Ll}}, \\p{{Lm}}, \\p{{Lo}}, \\p{{M}}, \\p{{N}} and \\s match. The bits are those
// of character_classes.hpp.
#include "tokenizer/splitting/character_classes.hpp"

namespace Tokfen {{

const std::uint8_t ascii_character_classes[128] = {{
{numbers(classes[:128], 16)}
}};

const std::uint8_t character_class_block_of[{len(index)}] = {{
{numbers(index, 32)}
}};

const std::uint8_t character_class_blocks[{len(blocks)}][{1 << BLOCK_BITS}] = {{
{block_rows}
}};

}}  // namespace Tokfen
"""


def classes_from_source(source: str) -> bytearray:
    """The class byte of every code point as the generated source gives it."""

    def array(name: str) -> list[int]:
        match = re.search(name + r"(?:\[\d+\])+ = \{(.*?)\n\};", source, re.S)
        if match is None:
            raise ValueError(f"no array {name} in the generated source")
        body = re.sub(r"//[^\n]*", "", match.group(1))
        return [int(v) for v in re.findall(r"\d+", body)]

    index = array("character_class_block_of")
    flat = array("character_class_blocks")
    size = 1 << BLOCK_BITS
    classes = bytearray(CODE_POINTS)
    for block_number, block in enumerate(index):
        start = block_number * size
        classes[start : start + size] = bytes(flat[block * size : (block + 1) * size])
    if bytes(classes[:128]) != bytes(array("ascii_character_classes")):
        raise ValueError("the ASCII table and the blocks disagree")
    return classes


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="compare with the committed tables, write nothing")
    args = parser.parse_args()
    probe = Probe()
    classes = probe_classes(probe)
    text = render(classes, tiktoken_version())
    if args.check:
        committed = classes_from_source(OUTPUT.read_text())
        differing = [c for c in range(CODE_POINTS) if committed[c] != classes[c]]
        for c in differing[:20]:
            print(f"U+{c:04X}: committed {committed[c]}, tiktoken {classes[c]}")
        return 1 if differing else 0
    OUTPUT.write_text(text)
    print(f"wrote {OUTPUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
