"""The Unicode word rule, against its definition as a regular expression
(evaluated by the `regex` package), and the identities of training with it."""

import collections
import os
import random
import shutil
import subprocess
import sys
import unicodedata

import pytest

from Tokfen import BytePairEncoder

regex = pytest.importorskip("regex")

# The rule as docs/python.md defines it. Bytes that are not valid UTF-8 come out
# of the decoding below as lone surrogates (U+DC80-U+DCFF): one word each.
S = r"\p{Z}\t\n\x0B\f\r\x85"
W = r"\p{L}\p{M}"
N = r"\p{N}"
INVALID = r"\udc80-\udcff"
WORD = regex.compile(
    rf"[{INVALID}]| ?[{W}]+| ?[{N}]+| ?[^{S}{W}{N}{INVALID}]+|[{S}]+?(?= [^{S}{INVALID}])|[{S}]+"
)


def expected_words(data: bytes) -> list[tuple[bytes, int]]:
    text = data.decode("utf-8", "surrogateescape")
    counts = collections.Counter()
    for match in WORD.finditer(text):
        counts[match.group().encode("utf-8", "surrogateescape")] += 1
    return list(counts.items())  # Counter keeps first-insertion order


def unicode_words(data: bytes) -> list[tuple[bytes, int]]:
    return BytePairEncoder.count_words([data], word_rule="unicode")


REAL = [
    "Привет, мир! Это тест: 42 слова, ёлка.",
    "中文文本，没有空格。日本語のテキストも混ざる 2024年",
    "مرحبا بالعالم، هذا نص عربي ١٢٣ مع أرقام",
    "Größere Übungen für Äpfel – „Anführungszeichen“ und ß.",
    "हिन्दी में संयुक्त अक्षर और मात्राएँ",
    "emoji 🙂👍🏽 and flags 🇩🇪, café vs cafe\u0301, Ⅻ ²³ ½",
    "tabs\tand\u00a0no-break\u2003em space\u3000ideographic  double  \n\n lines \r\n",
    "code: x+=1; if (a<=b) { return f(x); } // done...",
]


@pytest.mark.parametrize("text", REAL)
def test_real_text_in_many_scripts_matches_the_definition(text):
    assert unicode_words(text.encode()) == expected_words(text.encode())


def _assigned_characters():
    chars = []
    for code_point in range(0x20, 0x30000):
        char = chr(code_point)
        category = unicodedata.category(char)
        if category in ("Cn", "Cs", "Co"):
            continue
        # Only characters whose class both Unicode tables agree on.
        if bool(regex.match(rf"[{W}]", char)) != (category[0] in "LM"):
            continue
        if bool(regex.match(rf"[{N}]", char)) != (category[0] == "N"):
            continue
        chars.append(char)
    return chars


ASSIGNED = _assigned_characters()
PIECES = [" ", "  ", "\n", "\t", "a", "Z", "9", ".", ",", "é", "e\u0301", "\u00a0", "\u3000", "日", "ß", "١"]
RAW = [b"\xff", b"\x80", b"\xe2\x82", b"\xc3", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\x00"]


@pytest.mark.parametrize("seed", range(40))
def test_random_text_with_invalid_bytes_matches_the_definition(seed):
    rng = random.Random(seed)
    parts = []
    for _ in range(rng.randint(0, 300)):
        roll = rng.random()
        if roll < 0.5:
            parts.append(rng.choice(PIECES).encode())
        elif roll < 0.85:
            parts.append(rng.choice(ASSIGNED).encode())
        else:
            parts.append(rng.choice(RAW))
    data = b"".join(parts)
    assert unicode_words(data) == expected_words(data), data


def test_counting_shards_apart_learns_the_rules_of_training_on_all():
    rng = random.Random(3)
    shards = [" ".join(rng.choice(REAL) for _ in range(rng.randint(1, 5))) for _ in range(5)]
    together = BytePairEncoder()
    together.train_from_iterator(shards, 300, word_rule="unicode")
    merged = {}
    for shard in shards:
        for word, count in BytePairEncoder.count_words([shard], word_rule="unicode"):
            merged[word] = merged.get(word, 0) + count
    from_counts = BytePairEncoder()
    from_counts.train_from_counts(list(merged.items()), 300)
    assert from_counts.merges == together.merges
    # The rule changes what is learned: multi-byte words are words.
    by_delimiters = BytePairEncoder()
    by_delimiters.train_from_iterator(shards, 300)
    assert by_delimiters.merges != together.merges


def test_the_default_rule_is_the_specified_one(corpus):
    text = " ".join(REAL)
    path = corpus(text)
    specified = BytePairEncoder()
    specified.train(path, 200, False)
    for kwargs in ({}, {"word_rule": "delimiters"}):
        encoder = BytePairEncoder()
        encoder.train_from_iterator([text], 200, **kwargs)
        assert encoder.merges == specified.merges
    assert BytePairEncoder.count_words([text]) == BytePairEncoder.count_words([text], word_rule="delimiters")


@pytest.mark.parametrize("name", ["Unicode", "", "regex", "GPT2"])
def test_an_unknown_rule_is_refused_naming_the_choices(name):
    encoder = BytePairEncoder()
    choices = "word_rule must be 'delimiters', 'unicode', 'gpt2', 'cl100k' or 'o200k'"
    with pytest.raises(ValueError, match=choices):
        encoder.train_from_iterator(["some text"], 10, word_rule=name)
    with pytest.raises(ValueError, match=choices):
        BytePairEncoder.count_words(["some text"], word_rule=name)
    assert encoder.merges == []
    with pytest.raises(TypeError):
        encoder.train_from_iterator(["some text"], 10, False, "unicode")  # keyword only


TOKFEN = shutil.which("tokfen", path=os.path.dirname(sys.executable))


@pytest.mark.skipif(TOKFEN is None, reason="the tokfen command is not installed")
def test_the_command_takes_the_rule(corpus, tmp_path):
    text = " ".join(REAL) * 3
    path = corpus(text)
    model = tmp_path / "m.tok"
    subprocess.run([TOKFEN, "train", path, "--merges", "200", "--output", model, "--word-rule", "unicode"],
                   check=True, capture_output=True)
    loaded = BytePairEncoder()
    loaded.load(model)
    expected = BytePairEncoder()
    expected.train_from_iterator([text.encode()], 200, word_rule="unicode")
    assert loaded.merges == expected.merges
    refused = subprocess.run([TOKFEN, "train", path, "--merges", "5", "--output", model, "--word-rule", "nope"],
                             capture_output=True)
    assert refused.returncode == 2 and b"nope not in {delimiters,unicode,gpt2,cl100k,o200k}" in refused.stderr
