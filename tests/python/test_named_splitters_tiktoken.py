"""The character classes of the named splitters equal tiktoken's, on every
code point: tiktoken's own engine is probed over all of Unicode (as
scripts/generate_character_classes.py does) and compared with the tables
committed in tokenizer/splitting/character_class_tables.cpp, and with the
case folding the splitters spell out for the contractions."""

import importlib.util
import pathlib

import pytest

pytest.importorskip("tiktoken")

ROOT = pathlib.Path(__file__).resolve().parents[2]


def load_generator():
    spec = importlib.util.spec_from_file_location(
        "generate_character_classes", ROOT / "scripts" / "generate_character_classes.py"
    )
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


generator = load_generator()


@pytest.fixture(scope="module")
def probe():
    return generator.Probe()


@pytest.fixture(scope="module")
def probed(probe):
    return generator.probe_classes(probe)


def describe(code_points, committed, probed):
    return ", ".join(f"U+{c:04X} (tables {committed[c]}, tiktoken {probed[c]})" for c in code_points[:10])


def test_the_committed_tables_are_tiktokens_classes_on_every_code_point(probed):
    committed = generator.classes_from_source(generator.OUTPUT.read_text())
    differing = [c for c in range(generator.CODE_POINTS) if committed[c] != probed[c]]
    assert not differing, f"{len(differing)} code points differ: {describe(differing, committed, probed)}"


def test_the_classes_are_those_of_the_patterns_own_alternatives(probe):
    # The splitters read \p{L} as "letter" and o200k's two letter classes as
    # "upper" and "lower": probe those unions as the patterns write them too.
    committed = generator.classes_from_source(generator.OUTPUT.read_text())
    candidates = probe.in_any_class()
    unions = {
        r"\p{L}": generator.LETTER,
        r"[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]": generator.UPPER,
        r"[\p{Ll}\p{Lm}\p{Lo}\p{M}]": generator.LOWER,
        r"[^\s\p{L}\p{N}]": generator.OTHER,
    }
    for pattern, bit in unions.items():
        members = probe.members(pattern, candidates)
        wrong = [c for c in candidates if (c in members) != bool(committed[c] & bit)]
        assert not wrong, f"{pattern}: " + ", ".join(f"U+{c:04X}" for c in wrong[:10])


def test_the_contractions_fold_case_as_the_splitters_do(probe):
    # named_pattern_parts.hpp: each letter's two ASCII cases, and U+017F
    # LATIN SMALL LETTER LONG S for "s".
    folded = generator.probe_caseless_letters(probe)
    for letter, code_points in folded.items():
        expected = {ord(letter), ord(letter.upper())} | ({0x017F} if letter == "s" else set())
        assert code_points == expected, letter


def test_the_tables_name_tiktokens_unicode_version(probed):
    source = generator.OUTPUT.read_text()
    assert f"Unicode {generator.unicode_version(probed)} there" in source
