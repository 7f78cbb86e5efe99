"""Which Python values each method accepts or refuses, what results come back,
and how failures reach Python."""

import collections.abc
import pathlib

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from Tokfen import BytePairEncoder

NOT_OPEN = "[ERROR]::COULD_NOT_OPEN_FILE: "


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


@pytest.fixture(scope="module")
def trained(tmp_path_factory):
    text = (
        "the quick brown fox jumps over the lazy dog. The dog sleeps; the fox runs!\n"
        "h\u00e9llo w\u00f6rld, \u00e7a va? \u65e5\u672c\u8a9e\u65e5\u672c \U0001f600\U0001f600\n"
        "aaaa bbbb abab thethe\tthe\x00the 12345 $100 @user |pipe|\n"
    ) * 20
    path = tmp_path_factory.mktemp("corpus") / "mixed.txt"
    path.write_bytes(text.encode())
    tokenizer = BytePairEncoder()
    tokenizer.train(str(path), 80, False)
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
