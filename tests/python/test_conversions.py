"""Which Python values each method accepts or refuses, what results come back,
and how failures reach Python."""

import collections.abc
import pathlib
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from Tokfen import BytePairEncoder

NOT_OPEN = "[ERROR]::COULD_NOT_OPEN_FILE: "
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


class StrSub(str):
    pass


class BytesSub(bytes):
    pass


class IntSub(int):
    pass


class FloatSub(float):
    pass


class ListSub(list):
    pass


class Index:
    """An object that is not an int but converts like one through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IntOnly:
    """An object that converts through __int__ only."""

    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class UserSequence(collections.abc.Sequence):
    def __init__(self, *items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


@pytest.fixture
def sixteen_a(corpus):
    """A corpus whose only word is 16 letters a: each cycle halves it, so the
    encoding of that word tells how many rules were learned (0 to 4)."""
    return corpus("a" * 16)


def encoding_after(rules):
    """What encoding sixteen a's gives after `rules` cycles on `sixteen_a`."""
    return [255 + rules if rules else 97] * (16 >> rules)


# --- encode ----------------------------------------------------------------


@pytest.mark.parametrize(
    "data, expected",
    [
        ("", []),
        ("A", [65]),
        ("\u00e9", [195, 169]),
        ("h\u00e9llo", [104, 195, 169, 108, 108, 111]),
        ("a\x00b", [97, 0, 98]),
        ("\x00", [0]),
        ("\U0001f600", [240, 159, 152, 128]),
        ("\x7f\x80", [127, 194, 128]),
        (StrSub("ab"), [97, 98]),
    ],
)
def test_encode_gives_utf8_bytes_on_new_instance(encoder, data, expected):
    assert encoder.encode(data) == expected


@pytest.mark.parametrize(
    "data",
    [b"x", bytearray(b"x"), None, 1, 1.5, ["a"], "\ud800", "a\udfffb"],
    ids=["bytes", "bytearray", "None", "int", "float", "list", "lone-surrogate", "surrogate-inside"],
)
def test_encode_refuses_non_text(encoder, data):
    with pytest.raises(TypeError):
        encoder.encode(data)


def test_encode_argument_passing(encoder):
    assert encoder.encode(data="ab") == [97, 98]
    with pytest.raises(TypeError):
        encoder.encode(text="ab")
    with pytest.raises(TypeError):
        encoder.encode()
    with pytest.raises(TypeError):
        encoder.encode("ab", "cd")
    with pytest.raises(TypeError):
        encoder.encode("ab", data="ab")


# --- decode ----------------------------------------------------------------


@pytest.mark.parametrize(
    "tokens, expected",
    [
        ([], []),
        ([65, 66], [65, 66]),
        ((65, 66), [65, 66]),
        (bytearray(b"AB"), [65, 66]),
        (range(65, 67), [65, 66]),
        (ListSub([65, 66]), [65, 66]),
        (UserSequence(65, 66), [65, 66]),
        (BytesSub(b"AB"), [65, 66]),
        (StrSub("12"), [1, 2]),
        ([True, False], [1, 0]),
        ([IntSub(65)], [65]),
        ([Index(65)], [65]),
        ([IntOnly(65)], [65]),
        (["65", b"66"], [65, 66]),
        ([97, 97], [97, 97]),
        ([104, 5000, 105], [104, 105]),
        ([-1, 5000], []),
        ([256], []),
        ([2**31 - 1], []),
        ([-(2**31)], []),
    ],
    ids=repr,
)
def test_decode_accepts_sequences_of_integers(encoder, tokens, expected):
    assert encoder.decode(tokens) == expected


@pytest.mark.parametrize(
    "tokens",
    [
        b"AB",
        "AB",
        iter([65]),
        (token for token in [65]),
        {65},
        {65: 66},
        None,
        65,
        [1.0],
        [FloatSub(1.0)],
        [2**31],
        [-(2**31) - 1],
        [None],
        ["x"],
        [65, 66, None],
        [[65]],
    ],
    ids=repr,
)
def test_decode_refuses(encoder, tokens):
    with pytest.raises(TypeError):
        encoder.decode(tokens)


def test_decode_argument_passing(encoder):
    assert encoder.decode(tokens=[65]) == [65]
    with pytest.raises(TypeError):
        encoder.decode(ids=[65])
    with pytest.raises(TypeError):
        encoder.decode()


def test_decode_gives_unsigned_byte_values(encoder):
    result = encoder.decode(list(range(256)))
    assert result == list(range(256))
    assert all(type(value) is int for value in result)

    high = encoder.decode(encoder.encode("\u00ff\U0010ffff"))
    assert high == [195, 191, 244, 143, 191, 191]


# --- train -----------------------------------------------------------------


@pytest.mark.parametrize(
    "cycles, rules",
    [
        (1, 1),
        (True, 1),
        (False, 0),
        (0, 0),
        (-1, 0),
        (-(2**31), 0),
        ("3", 3),
        (b"2", 2),
        (bytearray(b"2"), 2),
        (IntSub(2), 2),
        (Index(3), 3),
        (IntOnly(3), 3),
        (4, 4),
    ],
    ids=repr,
)
def test_train_accepts_cycles(encoder, sixteen_a, cycles, rules):
    encoder.train(sixteen_a, cycles, False)
    assert encoder.encode("a" * 16) == encoding_after(rules)


@pytest.mark.parametrize(
    "cycles",
    [3.0, FloatSub(3.0), 2**31, -(2**31) - 1, None, "three", "3.0", [3]],
    ids=repr,
)
def test_train_refuses_cycles(encoder, sixteen_a, cycles):
    with pytest.raises(TypeError):
        encoder.train(sixteen_a, cycles, False)
    assert encoder.encode("a" * 16) == encoding_after(0)


@pytest.mark.parametrize("verbose", [1, 0, None, "True", [True], 1.0], ids=repr)
def test_train_refuses_verbose_before_opening_the_file(encoder, tmp_path, verbose):
    missing = str(tmp_path / "missing.txt")
    with pytest.raises(TypeError):
        encoder.train(missing, 1, verbose)


def test_train_refuses_non_str_filename(encoder, sixteen_a):
    for filename in [sixteen_a.encode(), pathlib.Path(sixteen_a), None, "\ud800"]:
        with pytest.raises(TypeError):
            encoder.train(filename, 1, False)
    assert encoder.encode("a" * 16) == encoding_after(0)


def test_train_argument_passing(encoder, sixteen_a):
    encoder.train(verbose=False, cycles=1, filename=sixteen_a)
    assert encoder.encode("a" * 16) == encoding_after(1)
    for args, kwargs in [
        ((sixteen_a, 1), {}),
        ((sixteen_a, 1, False, None), {}),
        ((sixteen_a, 1), {"verbose": False, "cycles": 1}),
        ((), {"file": sixteen_a, "cycles": 1, "verbose": False}),
    ]:
        with pytest.raises(TypeError):
            encoder.train(*args, **kwargs)
    assert encoder.encode("a" * 16) == encoding_after(1)


@pytest.mark.parametrize(
    "name",
    ["no-such-corpus.txt", "no/such/dir/corpus.txt", "donn\u00e9es absentes \u65e5\u672c.txt", ""],
    ids=repr,
)
@pytest.mark.parametrize("cycles", [1, 0, -1])
def test_train_missing_file_raises_and_changes_nothing(encoder, sixteen_a, name, cycles):
    encoder.train(sixteen_a, 1, False)
    with pytest.raises(RuntimeError) as raised:
        encoder.train(name, cycles, False)
    assert type(raised.value) is RuntimeError
    assert str(raised.value) == NOT_OPEN + name
    assert encoder.encode("a" * 16) == encoding_after(1)
    # The failed call did not use up an id: the next rule is still 257.
    encoder.train(sixteen_a, 1, False)
    assert encoder.encode("a" * 16) == encoding_after(2)


def test_train_missing_file_message_keeps_the_name_as_given(encoder, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    name = "./sub/../missing.txt"
    with pytest.raises(RuntimeError) as raised:
        encoder.train(name, 1, False)
    assert str(raised.value) == NOT_OPEN + name


def test_train_names_a_file_with_a_nul_whole(encoder):
    # No file has such a name; the message still shows all of it.
    with pytest.raises(RuntimeError) as raised:
        encoder.train("a\0b", 1, False)
    assert str(raised.value) == NOT_OPEN + "a\0b"


def test_train_reads_relative_names_from_the_current_directory(encoder, corpus, monkeypatch):
    path = corpus("a" * 16, name="relative.txt")
    monkeypatch.chdir(pathlib.Path(path).parent)
    encoder.train("relative.txt", 2, False)
    assert encoder.encode("a" * 16) == encoding_after(2)


# --- round trips -----------------------------------------------------------

ROUND_TRIP_TEXTS = [
    "",
    "a",
    "hello world",
    "the cat sat on the mat, didn't it?",
    "a\x00b\x00\x00c",
    "line one\nline two\r\n\ttabbed",
    "h\u00e9llo w\u00f6rld \u00e7a va",
    "\U0001f600\U0001f680 emoji \U0001f469\u200d\U0001f4bb",
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
    "\u0645\u0631\u062d\u0628\u0627 \u05e9\u05dc\u05d5\u05dd",
    "".join(map(chr, range(1, 0x250))),
    "\U0010ffff\ufffd\x7f\x80",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "thethethe the the",
]

ONE_MB_TEXT = ("The quick brown fox \u00e9\u65e5\U0001f600 jumps; " * 25000)[: 1 << 20]


TRAINING_TEXT = (
    "the quick brown fox jumps over the lazy dog. The dog sleeps; the fox runs!\n"
    "h\u00e9llo w\u00f6rld, \u00e7a va? \u65e5\u672c\u8a9e\u65e5\u672c \U0001f600\U0001f600\n"
    "aaaa bbbb abab thethe\tthe\x00the 12345 $100 @user |pipe|\n"
) * 20
RULES = 80


@pytest.fixture(scope="module")
def trained(tmp_path_factory):
    path = tmp_path_factory.mktemp("corpus") / "mixed.txt"
    path.write_bytes(TRAINING_TEXT.encode())
    tokenizer = BytePairEncoder()
    tokenizer.train(str(path), RULES, False)
    assert tokenizer.decode([256 + RULES - 1]) and not tokenizer.decode([256 + RULES])
    # The training really learned something, so the round trip is no identity.
    assert len(tokenizer.encode("the quick brown fox")) < len("the quick brown fox")
    return tokenizer


@pytest.mark.parametrize("text", ROUND_TRIP_TEXTS + [ONE_MB_TEXT], ids=lambda t: repr(t[:20]))
def test_round_trip_on_new_instance(encoder, text):
    tokens = encoder.encode(text)
    assert tokens == list(text.encode())
    assert encoder.decode(tokens) == list(text.encode())


@pytest.mark.parametrize("text", ROUND_TRIP_TEXTS + [ONE_MB_TEXT], ids=lambda t: repr(t[:20]))
def test_round_trip_on_trained_instance(trained, text):
    tokens = trained.encode(text)
    assert all(type(token) is int and 0 <= token < 256 + 80 for token in tokens)
    assert trained.decode(tokens) == list(text.encode())


@settings(max_examples=300, deadline=None)
@given(text=st.text())
def test_round_trip_of_any_text(trained, text):
    assert trained.decode(trained.encode(text)) == list(text.encode())
    assert BytePairEncoder().encode(text) == list(text.encode())


def test_lists_of_ids_share_their_ints_and_hold_one_reference_each(trained):
    text = "the quick brown fox " * 50
    first = trained.encode(text)
    learned = next(token for token in first if token >= 256)
    held = sys.getrefcount(learned)
    again = trained.encode(text)
    # The same int object, one more reference per place it holds.
    assert any(token is learned for token in again)
    assert sys.getrefcount(learned) == held + sum(token == learned for token in again)
    del again
    assert sys.getrefcount(learned) == held
    for ids in (trained.encode_batch([text, text]), [trained.merges[0], trained.merges[-1]]):
        del ids
    assert sys.getrefcount(learned) == held
    assert first == trained.encode(text)


# --- any value -------------------------------------------------------------


def is_int32(value):
    return INT32_MIN <= value <= INT32_MAX


def has_surrogate(text):
    return any(0xD800 <= ord(char) <= 0xDFFF for char in text)


def notice(cycles, cycle):
    return (
        "\n\n[INFO]::BYTE_PAIR_ENCODER::CYCLES: Max possible vocab size reached, "
        f"{{Cycles: {cycles}}} is too high for the provided dataset.\n"
        f"Finishing gracefully at cycle: {cycle}.\n"
    )


# Pieces of the training text, so that the learned rules apply often, mixed
# with arbitrary text; about one string in five gets a lone surrogate.
FRAGMENTS = [
    "the", " the", "thethe", "aaaa", "aaa", "abab", " fox", "dog", "h\u00e9llo",
    "\u65e5\u672c", "\u8a9e", "\U0001f600", "\x00", "\n", ",", ".", " ", "\t", "|", "1234",
]
SURROGATES = st.characters(min_codepoint=0xD800, max_codepoint=0xDFFF, categories=["Cs"])


@st.composite
def texts(draw, surrogates=True):
    parts = st.one_of(st.sampled_from(FRAGMENTS), st.text(max_size=3))
    text = "".join(draw(st.lists(parts, max_size=25)))
    if surrogates and draw(st.integers(0, 4)) == 0:
        at = draw(st.integers(0, len(text)))
        text = text[:at] + draw(SURROGATES) + text[at:]
    return text


@settings(max_examples=200, deadline=None)
@given(text=texts())
def test_encode_round_trips_any_text_and_refuses_surrogates(trained, text):
    untrained = BytePairEncoder()
    if has_surrogate(text):
        for tokenizer in (untrained, trained):
            with pytest.raises(TypeError):
                tokenizer.encode(text)
        return
    data = list(text.encode())
    assert untrained.encode(text) == data
    assert untrained.decode(data) == data
    tokens = trained.encode(text)
    assert all(0 <= token < 256 + RULES for token in tokens)
    assert len(tokens) <= len(data)
    assert trained.decode(tokens) == data


@settings(max_examples=200, deadline=None)
@given(
    left=texts(surrogates=False),
    right=texts(surrogates=False),
    delimiter=st.sampled_from("\n,.;!?"),
)
def test_encoding_is_cut_at_delimiters(trained, left, right, delimiter):
    # A delimiter is a word of its own in any valid UTF-8 corpus, so no
    # learned token holds it next to another byte: the encoding of a text
    # splits there into the encodings of the two sides.
    assert trained.encode(left + delimiter + right) == (
        trained.encode(left) + [ord(delimiter)] + trained.encode(right)
    )


TOKEN_IDS = st.one_of(
    st.integers(0, 256 + RULES + 20),
    st.integers(INT32_MIN, INT32_MAX),
    st.integers(),
    st.sampled_from([INT32_MIN, INT32_MAX, INT32_MIN - 1, INT32_MAX + 1, 2**64, -(2**64)]),
)


@settings(max_examples=200, deadline=None)
@given(tokens=st.lists(TOKEN_IDS, max_size=40))
def test_decode_any_integers(trained, tokens):
    for tokenizer, known in ((BytePairEncoder(), 256), (trained, 256 + RULES)):
        if not all(map(is_int32, tokens)):
            with pytest.raises(TypeError):
                tokenizer.decode(tokens)
            continue
        result = tokenizer.decode(tokens)
        assert all(type(value) is int and 0 <= value <= 255 for value in result)
        pieces = [tokenizer.decode([token]) for token in tokens]
        assert result == [value for piece in pieces for value in piece]
        for token, piece in zip(tokens, pieces):
            assert bool(piece) == (0 <= token < known), token
            if 0 <= token < 256:
                assert piece == [token]


def cycles_or_none(value):
    """The int32 that train takes `value` for, or None if it refuses it."""
    if isinstance(value, float):
        return None
    try:
        number = int(value)
    except (TypeError, ValueError):
        return None
    return number if is_int32(number) else None


CYCLES = st.one_of(
    st.integers(-3, 3),
    st.integers(INT32_MIN, INT32_MAX),
    st.integers(),
    st.sampled_from([INT32_MIN, INT32_MAX, INT32_MIN - 1, INT32_MAX + 1]),
    st.booleans(),
    st.floats(),
    st.none(),
    st.from_regex(r"\A\s?[+-]?[0-9]{1,11}\s?\Z"),
    st.text(max_size=4),
    st.binary(max_size=4),
)


@pytest.fixture(scope="module")
def pair_corpora(tmp_path_factory):
    directory = tmp_path_factory.mktemp("pairs")
    (directory / "aaaa").write_text("aaaa")
    (directory / "ab").write_text("ab")  # a single pair: one rule at most
    return str(directory / "aaaa"), str(directory / "ab")


# capfd is a function-scoped fixture; each example reads and clears it.
@settings(
    max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture]
)
@given(cycles=CYCLES)
def test_train_takes_or_refuses_any_cycles_value(pair_corpora, capfd, cycles):
    aaaa, ab = pair_corpora
    tokenizer = BytePairEncoder()
    tokenizer.train(aaaa, 1, False)  # 256 = aa
    capfd.readouterr()

    expected = cycles_or_none(cycles)
    if expected is None:
        with pytest.raises(TypeError):
            tokenizer.train(ab, cycles, False)
    else:
        tokenizer.train(ab, cycles, False)

    learned = expected is not None and expected >= 1
    assert tokenizer.encode("aaab") == ([256, 257] if learned else [256, 97, 98])
    assert tokenizer.decode([256, 257]) == ([97, 97, 97, 98] if learned else [97, 97])
    assert capfd.readouterr().err == (notice(expected, 1) if learned and expected > 1 else "")
    # A refused or empty call used up no id.
    tokenizer.train(ab, 1, False)
    assert tokenizer.encode("aaab") == [256, 257]


# --- text that UTF-8 cannot hold ---------------------------------------------


class SurrogateRepr(int):
    """An int whose repr and str are lone surrogates, which have no UTF-8."""

    def __repr__(self):
        return "\ud800"

    def __str__(self):
        return "\udfff"


class SurrogateModule:
    """An object whose type's name, module.name, holds a lone surrogate."""


SurrogateModule.__module__ = "\ud800"


class RaisingRepr:
    def __repr__(self):
        raise RuntimeError("no repr")

BYTE_RANKS = {bytes([b]): b for b in range(256)}


def from_ranks(ranks, special_tokens=None):
    return BytePairEncoder.from_tiktoken(ranks, word_rule="gpt2", special_tokens=special_tokens)


# Each call refuses an argument in a message that shows a str, a repr or a
# type's name holding a lone surrogate: the message shows it escaped.
@pytest.mark.parametrize(
    "call, error, shown",
    [
        (lambda t: t.encode_special("x", allowed_special="\ud800"), ValueError, "not '\\ud800'"),
        (lambda t: t.encode_special("x", disallowed_special="\ud800"), ValueError, "not '\\ud800'"),
        (lambda t: t.encode_bytes(b"x", allowed_special="a\ud800"), ValueError, "not 'a\\ud800'"),
        (lambda t: t.encode_batch(["x"], disallowed_special="\ud800"), ValueError, "not '\\ud800'"),
        (lambda t: t.encode_to_numpy("x", allowed_special="\ud800"), ValueError, "not '\\ud800'"),
        (lambda t: t.encode_with_offsets("x", disallowed_special="\udfff"), ValueError, "not '\\udfff'"),
        (lambda t: t.train_from_counts([("ab", 1)], 1, min_frequency=SurrogateRepr(0)), ValueError,
         "min_frequency must be at least 1, not \\ud800"),
        (lambda t: t.train_from_iterator(["ab"], 1, max_token_length=SurrogateRepr(-1)), ValueError,
         "max_token_length must be at least 1, not \\ud800"),
        (lambda t: from_ranks({**BYTE_RANKS, b"ab": SurrogateRepr(-1)}), ValueError,
         "ranks: the value of b'ab' is \\ud800"),
        (lambda t: from_ranks(BYTE_RANKS, {"<x>": SurrogateRepr(2**40)}), ValueError,
         "special_tokens: the value of '<x>' is \\ud800"),
        (lambda t: from_ranks({SurrogateRepr(1): 1}), TypeError, "SurrogateRepr (\\ud800)"),
        (lambda t: t.id_to_token(SurrogateRepr(10**6)), ValueError, "the model has no id \\ud800"),
        (lambda t: t.encode_bytes(SurrogateModule()), TypeError, "not \\ud800.SurrogateModule"),
        (lambda t: t.add_special_tokens([SurrogateModule()]), TypeError, "not \\ud800.SurrogateModule"),
        (lambda t: t.token_to_id(SurrogateModule()), TypeError, "not \\ud800.SurrogateModule"),
        (lambda t: t.train_from_counts([(SurrogateModule(), 1)], 1), TypeError, "not \\ud800.SurrogateModule"),
        (lambda t: t.train_from_counts([SurrogateModule()], 1), TypeError, "pair, not <\\ud800.SurrogateModule"),
        (lambda t: t.train_from_counts([RaisingRepr()], 1), TypeError, "pair, not <unprintable"),
        (lambda t: t.decode_batch([SurrogateModule()]), TypeError, "not \\ud800.SurrogateModule"),
        (lambda t: t.decode_stream().step(SurrogateModule()), TypeError, "not \\ud800.SurrogateModule"),
        (lambda t: t.train_from_iterator(["x"], 1, progress=SurrogateModule()), TypeError,
         "not \\ud800.SurrogateModule"),
        (lambda t: from_ranks(SurrogateModule()), TypeError, "not \\ud800.SurrogateModule"),
        (lambda t: BytePairEncoder.__new__(BytePairEncoder).__setstate__(SurrogateModule()), TypeError,
         "not \\ud800.SurrogateModule"),
    ],
)
def test_messages_show_what_utf8_cannot_hold_escaped(call, error, shown):
    encoder = BytePairEncoder()
    with pytest.raises(error) as raised:
        call(encoder)
    message = str(raised.value)
    assert shown in message and "(null)" not in message
    assert encoder.vocab_size == 256


def test_a_collection_of_tokens_holding_a_lone_surrogate_is_a_unicode_error():
    encoder = BytePairEncoder()
    for call in (
        lambda: encoder.encode_special("x", allowed_special={"\ud800"}),
        lambda: encoder.encode_bytes(b"x", disallowed_special=["\ud800"]),
        lambda: encoder.add_special_tokens(["\ud800"]),
    ):
        with pytest.raises(UnicodeEncodeError):
            call()
    assert encoder.vocab_size == 256
