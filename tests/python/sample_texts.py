"""Texts to compare Tokfen's ids with another tokenizer's on: real text (Python
sources of the standard library, the translation catalogs the system ships,
in several scripts) and seeded random text built to reach the corners of the
split patterns. Every size is small: the comparisons run in the test suite."""

import gettext
import importlib.util
import pathlib
import random
import sysconfig
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parents[2]
LOCALES = pathlib.Path("/usr/share/locale")

# Standard-library modules present in every CPython the module supports:
# code, docstrings, long comments, string literals and odd whitespace.
STDLIB_MODULES = ["argparse.py", "difflib.py", "textwrap.py", "tokenize.py", "json/decoder.py", "calendar.py"]

# Languages whose catalogs hold scripts the patterns treat apart: Cyrillic,
# Han, kana, Hangul, Arabic, Hebrew, Devanagari (combining marks), Greek,
# Thai (no spaces), Georgian, Vietnamese (stacked accents).
LANGUAGES = ["ru", "zh_CN", "ja", "ko", "ar", "he", "hi", "el", "th", "ka", "vi", "de"]


def stdlib_sources(limit=300_000):
    """Python source files joined, up to about `limit` characters."""
    directory = pathlib.Path(sysconfig.get_paths()["stdlib"])
    parts, size = [], 0
    for name in STDLIB_MODULES:
        path = directory / name
        if not path.is_file() or size >= limit:
            continue
        text = path.read_text(encoding="utf-8")[: limit - size]
        parts.append(text)
        size += len(text)
    return "".join(parts)


def catalog_text(language, limit=60_000):
    """The translated strings of the language's message catalogs, one per line,
    up to about `limit` characters; "" when the system has none."""
    directory = LOCALES / language / "LC_MESSAGES"
    lines, size = [], 0
    for path in sorted(directory.glob("*.mo")) if directory.is_dir() else []:
        try:
            with path.open("rb") as file:
                catalog = gettext.GNUTranslations(file)._catalog
        except (OSError, UnicodeDecodeError, LookupError, ValueError):
            continue
        for key in sorted(catalog, key=str):
            if key == "":  # the catalog's header
                continue
            lines.append(catalog[key])
            size += len(catalog[key]) + 1
            if size >= limit:
                return "\n".join(lines)
    return "\n".join(lines)


def catalog_texts(limit=60_000):
    """{language: text} for the languages of LANGUAGES the system has."""
    texts = {language: catalog_text(language, limit) for language in LANGUAGES}
    return {language: text for language, text in texts.items() if text}


def _character_class_tables():
    spec = importlib.util.spec_from_file_location(
        "generate_character_classes", ROOT / "scripts" / "generate_character_classes.py"
    )
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module, module.classes_from_source(module.OUTPUT.read_text())


def newer_table_code_points():
    """Code points whose class in tiktoken's tables (committed in
    tokenizer/splitting/character_class_tables.cpp, probed from tiktoken's
    engine) differs from the class Python's unicodedata gives: letters and
    numbers of Unicode versions newer than Python's (and PCRE2's, of the
    same generation), and controls Python counts as space. A splitter that
    read another engine's tables would cut texts holding them otherwise."""
    generator, tables = _character_class_tables()
    by_category = {
        "Lu": generator.LETTER | generator.UPPER,
        "Lt": generator.LETTER | generator.UPPER,
        "Ll": generator.LETTER | generator.LOWER,
        "Lm": generator.LETTER | generator.UPPER | generator.LOWER,
        "Lo": generator.LETTER | generator.UPPER | generator.LOWER,
        "M": generator.OTHER | generator.UPPER | generator.LOWER,
        "N": generator.NUMBER,
    }
    compared = ~generator.NEWLINE & 0xFF
    differing = []
    for code_point in range(0x110000):
        if 0xD800 <= code_point < 0xE000:
            continue
        character = chr(code_point)
        category = unicodedata.category(character)
        bits = by_category.get(category, by_category.get(category[0], generator.OTHER))
        if character.isspace():
            bits = generator.SPACE
        if (tables[code_point] & compared) != bits:
            differing.append(code_point)
    return differing


# The pieces random text is made of: words of several scripts and cases, the
# contractions in both cases, runs of spaces, tabs and newlines (the patterns'
# \s+(?!\S) and \s*[\r\n] alternatives), digits in runs longer than three,
# punctuation runs, marks and emoji joined by U+200D, and the spaces Unicode
# has beyond ASCII.
PIECES = [
    "the", "The", "THE", "cat", "CamelCase", "mIxEd", "x", "a",
    "'s", "'S", "'t", "'ll", "'LL", "'Ll", "'ve", "'VE", "'re", "'Re", "'d", "'D", "'m", "'M", "'", "''",
    " ", "  ", "   ", "\t", "\n", "\n\n", "\r\n", "\r", " \n", "\n ", "  \n  ", "\u00a0", "\u3000", "\u2028",
    "\u0085", "\u1680", "\u200b", "\ufeff",
    "0", "7", "42", "123", "1234", "1234567", "3.14", "٣٤٥", "१२३", "Ⅻ", "½",
    "!", "?!", "...", "//", "/*", "*/", "()", "{}", "=>", "#", "@", "$", "%", "_", "-", "—", "“", "”", "«»",
    "é", "Über", "straße", "ǅ", "Привет", "мир", "日本語", "中文", "ひらがな", "カタカナ", "한국어", "ελληνικά",
    "مرحبا", "שלום", "हिन्दी", "ภาษาไทย", "ქართული", "Tiếng Việt", "e\u0301", "\u0301", "\u0300\u0301",
    "😀", "👍🏽", "👨\u200d👩\u200d👧", "🇫🇷", "\U0001f9d1\u200d\U0001f4bb",
]


def random_text(rng, size, extra=(), any_code_point=True):
    """A text of `size` pieces drawn by `rng` (a random.Random): mostly
    PIECES, now and then a code point of `extra` and, when `any_code_point`,
    any code point at all (surrogates excepted)."""
    parts = []
    for _ in range(size):
        draw = rng.random()
        if extra and draw < 0.08:
            parts.append(chr(rng.choice(extra)))
        elif any_code_point and draw < 0.1:
            code_point = rng.randrange(0x110000 - 0x800)
            parts.append(chr(code_point + 0x800 if code_point >= 0xD800 else code_point))
        else:
            parts.append(rng.choice(PIECES))
    return "".join(parts)


def random_texts(seed, count, size, extra=()):
    rng = random.Random(seed)
    return [random_text(rng, rng.randint(0, size), extra) for _ in range(count)]


def utf8_runs(data):
    """`data` cut as the split rules cut bytes: each byte that is not part of
    valid UTF-8 alone (as bytes), and the valid stretches between them (as str)."""
    runs, current = [], []
    for character in data.decode("utf-8", errors="surrogateescape"):
        if 0xDC80 <= ord(character) <= 0xDCFF:
            if current:
                runs.append("".join(current))
                current = []
            runs.append(bytes([ord(character) - 0xDC00]))
        else:
            current.append(character)
    if current:
        runs.append("".join(current))
    return runs


def with_invalid_bytes(rng, text, count):
    """The UTF-8 of `text` with `count` bytes that break it put at random
    places: lone continuation bytes, bytes that never occur in UTF-8, the
    starts of sequences cut short, and encoded surrogates."""
    data = bytearray(text.encode())
    breaking = [b"\x80", b"\xbf", b"\xff", b"\xfe", b"\xc0", b"\xc3", b"\xe2\x82", b"\xf0\x9f\x98", b"\xed\xa0\x80"]
    for _ in range(count):
        at = rng.randint(0, len(data))
        data[at:at] = rng.choice(breaking)
    return bytes(data)
