"""Llama 3's split pattern, cut by a hand-written splitter (cl100k's lexer with
Llama 3's whitespace) when a tokenizer.json's Split holds it or it is given as
a pattern: tokenizers' engine (Oniguruma) reads the pattern's classes as the
splitter's tables do on every code point; ids equal tokenizers' for a
Llama-3-style tokenizer.json, and tiktoken's for the same pattern given to
from_tiktoken, on real text, on random text over every code point (letters of
Unicode versions newer than PCRE2's among them) and on every code point in
turn, where whitespace ends a text and in every call.

The vocabulary is trained by tokenizers on texts that are not split first, so
that its tokens cross the places the pattern cuts: a piece cut anywhere else
shows in the ids."""

import base64
import json
import random

import pytest

from Tokfen import BytePairEncoder
import sample_texts

tokenizers = pytest.importorskip("tokenizers")
tiktoken = pytest.importorskip("tiktoken")
from tokenizers import Regex, Tokenizer, decoders, models, pre_tokenizers, trainers  # noqa: E402

LLAMA3_PATTERN = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|"
                  r"\s*[\r\n]+|\s+(?!\S)|\s+")
MERGES = 1500

# Where Llama 3's pattern parts from cl100k's (whitespace that ends the text)
# and the places around them.
WHITESPACE_ENDINGS = ["", " ", "  ", "\n", " \n", "\n ", "  \n  ", "\n\n  \n \t", "\r\n\t", "\n\u00a0",
                      "\n\u3000 ", "\n\u0085", " \t\n", "!\n ", "x'S  \n"]


def bytes_to_unicode():
    """GPT-2's map of bytes to the characters ByteLevel writes them as."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + \
        list(range(ord("®"), ord("ÿ") + 1))
    characters = printable[:]
    extra = 0
    for b in range(256):
        if b not in printable:
            printable.append(b)
            characters.append(256 + extra)
            extra += 1
    return {b: chr(c) for b, c in zip(printable, characters)}


def training_texts():
    rng = random.Random(3)
    texts = sample_texts.stdlib_sources(60_000).split("\n\n")
    for language in ["ru", "zh_CN", "ar", "el"]:
        texts += sample_texts.catalog_text(language, 8_000).split("\n\n")
    # Whitespace in the shapes the pattern cuts, after and before words.
    for _ in range(3000):
        texts.append(rng.choice(["x", "ab", "!", "1"]) + rng.choice(WHITESPACE_ENDINGS) + rng.choice(["", "y", "."]))
    return texts


@pytest.fixture(scope="module")
def models_of_one_vocabulary(tmp_path_factory):
    """(tokenizers' Tokenizer, Tokfen from_hf, tiktoken Encoding, Tokfen
    from_tiktoken): one vocabulary, Llama 3's pattern."""
    tokenizer = Tokenizer(models.BPE())
    tokenizer.pre_tokenizer = pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)
    trainer = trainers.BpeTrainer(vocab_size=256 + MERGES, initial_alphabet=pre_tokenizers.ByteLevel.alphabet(),
                                  show_progress=False)
    tokenizer.train_from_iterator(training_texts(), trainer)
    # Tokens that cross the cuts Llama 3 makes in whitespace and cl100k not.
    assert {"ĊĠ", "ĠĊ", "ĊĠĠ"} & set(tokenizer.get_vocab())
    tokenizer.pre_tokenizer = pre_tokenizers.Sequence([
        pre_tokenizers.Split(Regex(LLAMA3_PATTERN), behavior="isolated"),
        pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False),
    ])
    tokenizer.decoder = decoders.ByteLevel()
    directory = tmp_path_factory.mktemp("llama3")
    json_path = directory / "tokenizer.json"
    json_path.write_text(tokenizer.to_str())
    assert json.loads(json_path.read_text())["pre_tokenizer"]["pretokenizers"][0]["pattern"]["Regex"] == LLAMA3_PATTERN

    from_bytes = {c: b for b, c in bytes_to_unicode().items()}
    ranks = {bytes(from_bytes[c] for c in token): rank for token, rank in tokenizer.get_vocab().items()}
    rank_path = directory / "llama3-style.tiktoken"
    rank_path.write_text("".join(f"{base64.b64encode(token).decode()} {rank}\n"
                                 for token, rank in sorted(ranks.items(), key=lambda item: item[1])))
    encoding = tiktoken.Encoding("llama3-style", pat_str=LLAMA3_PATTERN, mergeable_ranks=ranks, special_tokens={})
    return (Tokenizer.from_file(str(json_path)), BytePairEncoder.from_hf(json_path), encoding,
            BytePairEncoder.from_tiktoken(rank_path, pattern=LLAMA3_PATTERN))


def assert_ids_equal(models, texts):
    reference_hf, from_hf, reference_tiktoken, from_tiktoken = models
    expected_hf = [encoding.ids for encoding in reference_hf.encode_batch(texts, add_special_tokens=False)]
    expected_tiktoken = reference_tiktoken.encode_ordinary_batch(texts)
    for model, expected, name in [(from_hf, expected_hf, "tokenizers"), (from_tiktoken, expected_tiktoken, "tiktoken")]:
        got = model.encode_batch(texts)
        for text, ids, wanted in zip(texts, got, expected):
            assert ids == wanted, f"{name} on {text[:60]!r}...{text[-20:]!r}"
        assert got == [model.encode(text) for text in texts]


def test_real_text_encodes_to_the_references_ids(models_of_one_vocabulary):
    texts = [sample_texts.stdlib_sources(200_000)[60_000:]]
    texts += list(sample_texts.catalog_texts(20_000).values())
    assert_ids_equal(models_of_one_vocabulary, texts)


@pytest.mark.parametrize("seed", range(4))
def test_random_text_over_every_code_point_encodes_to_the_references_ids(models_of_one_vocabulary, seed):
    rng = random.Random(seed)
    newer = sample_texts.newer_table_code_points()
    texts = [sample_texts.random_text(rng, rng.randint(0, 300), extra=newer) + rng.choice(WHITESPACE_ENDINGS)
             for _ in range(200)]
    assert_ids_equal(models_of_one_vocabulary, texts)
    from_hf = models_of_one_vocabulary[1]
    for text in texts[:40]:
        ids = from_hf.encode(text)
        assert from_hf.encode_to_numpy(text).tolist() == ids
        assert from_hf.encode_bytes(text.encode()) == ids


def test_code_points_of_every_block_encode_to_the_references_ids(models_of_one_vocabulary):
    # Each code point newer than PCRE2's tables and one in 32 of the rest,
    # after and before each kind of character the pattern treats apart, in
    # texts that end in whitespace (the classes of every code point are
    # compared in the test below).
    around = ["a", " ", "'", "1", "!", "\n", "  "]
    newer = set(sample_texts.newer_table_code_points())
    code_points = [c for c in range(0x110000) if not 0xD800 <= c < 0xE000 and (c in newer or c % 32 == 0)]
    texts = []
    for start in range(0, len(code_points), 2048):
        chunk = code_points[start:start + 2048]
        texts.append("".join(around[c % 7] + chr(c) + around[c // 7 % 7] for c in chunk) + "  \n ")
    assert_ids_equal(models_of_one_vocabulary, texts)


def test_tokenizers_engine_reads_the_patterns_classes_as_the_splitter_does():
    # Every code point: \p{L}, \p{N}, \s and [^\s\p{L}\p{N}] as Oniguruma
    # matches them in a Split, against the committed tables (which
    # test_named_splitters_tiktoken.py holds to tiktoken's engine), and the
    # letters the contractions fold. The classes are probed over the code
    # points any of them holds, found in one pass over all.
    generator, tables = sample_texts._character_class_tables()
    code_points = [c for c in range(0x110000) if not 0xD800 <= c < 0xE000]

    def members(pattern, over):
        split = pre_tokenizers.Split(Regex(pattern), behavior="removed")
        text = "".join(map(chr, over))
        rest = {ord(c) for piece, _ in split.pre_tokenize_str(text) for c in piece}
        return set(over) - rest

    in_any = members(r"[\p{L}\p{N}\s]|(?i:[sdmtlver])", code_points)
    candidates = sorted(in_any)
    classed = generator.LETTER | generator.NUMBER | generator.SPACE
    assert not [c for c in code_points if c not in in_any and tables[c] & classed]
    classes = {r"\p{L}": generator.LETTER, r"\p{N}": generator.NUMBER, r"\s": generator.SPACE,
               r"[^\s\p{L}\p{N}]": generator.OTHER}
    for pattern, bit in classes.items():
        found = members(pattern, candidates)
        differing = [c for c in candidates if (c in found) != bool(tables[c] & bit)]
        assert not differing, f"{pattern}: {len(differing)} code points, " + \
            ", ".join(f"U+{c:04X}" for c in differing[:10])
    for letter in "sdmtlver":
        expected = {ord(letter), ord(letter.upper())} | ({0x017F} if letter == "s" else set())
        assert members(f"(?i:{letter})", candidates) == expected, letter
