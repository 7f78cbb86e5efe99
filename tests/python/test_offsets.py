"""encode_with_offsets: the ids of encode_to_numpy and where each token
starts, in bytes for bytes-like data and in characters for a str."""

import pytest

from Tokfen import BytePairEncoder

numpy = pytest.importorskip("numpy")

END = "<|endoftext|>"
FIM = "<|fim|>"
MULTILINGUAL = "The cat sat on the mat. café naïve 日本語 привет 😀😀 ünïcödé, 12345 isn't it?\n"
TRAINING = [MULTILINGUAL * 20, "the hat, the bat; 日本語の文章 " * 30]


def _trained(**kwargs):
    encoder = BytePairEncoder()
    encoder.train_from_iterator(TRAINING, 300, **kwargs)
    return encoder


def _inside():
    """One rule joining the last byte of 日 (e6 97 a5) to the first of 本
    (e6 9c ac): "日本" has a token that begins inside 日."""
    encoder = BytePairEncoder()
    encoder.train_from_counts([(b"\xa5\xe6", 1)], 1)
    assert encoder.merges == [(0xA5, 0xE6)]
    return encoder


@pytest.fixture(scope="module")
def models():
    special = _trained(word_rule="gpt2", special_tokens=[END, FIM])
    return {
        "plain": _trained(),
        "o200k": _trained(word_rule="o200k"),
        "unicode": _trained(word_rule="unicode"),
        "special": special,
        "inside": _inside(),
    }


def _true_byte_starts(model, ids):
    """Each id's start, laid end to end by the length of its own bytes."""
    starts, at = [], 0
    for token_id in ids:
        starts.append(at)
        at += len(model.id_to_token(token_id))
    return starts, at


CASES = [
    ("plain", "", {}),
    ("plain", b"", {}),
    ("plain", "the cat sat on the mat", {}),
    ("plain", b"the cat sat on the mat", {}),
    ("plain", bytearray(b"the hat, the bat"), {}),
    ("plain", memoryview(b"the hat, the bat"), {}),
    ("plain", MULTILINGUAL * 3, {}),
    ("plain", (MULTILINGUAL * 3).encode(), {}),
    ("plain", "😀" * 7 + "a\u0301" + "\U0010ffff", {}),
    ("plain", b"\xff\xfe the \xe6\x97 cut \x80\x80 short \xf0\x9f", {}),  # not UTF-8
    ("plain", "x" * 5000 + "é" + "y" * 77, {}),
    ("o200k", MULTILINGUAL * 3, {}),
    ("o200k", b"\xff the\xe6\x97 \xc0\xaf" + MULTILINGUAL.encode(), {}),
    ("unicode", MULTILINGUAL * 3, {}),
    ("unicode", (MULTILINGUAL * 3).encode(), {}),
    ("inside", "日本語日本", {}),
    ("inside", "日本語日本".encode(), {}),
    ("special", f"{END}the cat{FIM}日本語{END}", {"allowed_special": "all"}),
    ("special", f"{END}the cat{FIM}日本語{END}".encode(), {"allowed_special": {FIM}}),
    ("special", f"a{END}{FIM}é{END}", {"allowed_special": {END}, "disallowed_special": set()}),
    ("special", f"a{END}{FIM}é", {}),  # special tokens' text is ordinary text
]


@pytest.mark.parametrize("name, data, kwargs", CASES)
def test_starts_lead_to_each_tokens_bytes(models, name, data, kwargs):
    model = models[name]
    ids, starts = model.encode_with_offsets(data, **kwargs)
    assert ids.dtype == numpy.uint32 and starts.dtype == numpy.int64
    assert ids.ndim == 1 and ids.shape == starts.shape
    assert ids.tolist() == model.encode_to_numpy(data, **kwargs).tolist()
    byte_starts, end = _true_byte_starts(model, ids.tolist())
    if isinstance(data, str):
        raw = data.encode()
        assert end == len(raw)
        assert numpy.all(numpy.diff(starts) >= 0)
        for token_id, start, byte_start in zip(ids.tolist(), starts.tolist(), byte_starts):
            # The character at `start` holds the token's first byte: the
            # text from it begins with the token's bytes, or holds them from
            # inside that character.
            character_at = len(data[:start].encode())
            into = byte_start - character_at
            assert 0 <= into < len(data[start].encode()), (token_id, start)
            assert data[start:].encode()[into:].startswith(model.id_to_token(token_id))
    else:
        raw = bytes(data)
        assert end == len(raw)
        assert starts.tolist() == byte_starts
        assert numpy.all(numpy.diff(starts) > 0)
        bounds = byte_starts + [len(raw)]
        for k, token_id in enumerate(ids.tolist()):
            assert raw[bounds[k] : bounds[k + 1]] == model.id_to_token(token_id)


@pytest.mark.parametrize(
    "data, ids, starts",
    [
        # 日 e6 97 a5, 本 e6 9c ac: the token a5 e6 begins on the last byte of 日.
        ("日本", [0xE6, 0x97, 256, 0x9C, 0xAC], [0, 0, 0, 1, 1]),
        ("日本".encode(), [0xE6, 0x97, 256, 0x9C, 0xAC], [0, 1, 2, 4, 5]),
        ("a日本!", [97, 0xE6, 0x97, 256, 0x9C, 0xAC, 33], [0, 1, 1, 1, 2, 2, 3]),
    ],
)
def test_a_token_begun_inside_a_character_starts_at_it(models, data, ids, starts):
    got_ids, got_starts = models["inside"].encode_with_offsets(data)
    assert got_ids.tolist() == ids
    assert got_starts.tolist() == starts


def test_special_tokens_start_where_their_text_does(models):
    model = models["special"]
    text = f"naïve{END}日本{FIM}{END}é"
    ids, starts = model.encode_with_offsets(text, allowed_special="all")
    special = {model.token_to_id(END): END, model.token_to_id(FIM): FIM}
    found = [(starts[k], special[i]) for k, i in enumerate(ids.tolist()) if i in special]
    assert found == [(5, END), (5 + len(END) + 2, FIM), (5 + len(END) + 2 + len(FIM), END)]
    for start, token in found:
        assert text[start:].startswith(token)


@pytest.mark.parametrize(
    "data, kwargs, error, message",
    [
        (3, {}, TypeError, "must be str or bytes-like"),
        ([1, 2], {}, TypeError, "must be str or bytes-like"),
        ("a\udc80", {}, UnicodeEncodeError, "surrogates"),
        (f"a{END}", {"disallowed_special": "all"}, ValueError, "disallowed"),
        (f"a{END}".encode(), {"disallowed_special": {END}}, ValueError, "disallowed"),
        ("a", {"allowed_special": "some"}, ValueError, "all"),
    ],
)
def test_refused_arguments(models, data, kwargs, error, message):
    with pytest.raises(error, match=message):
        models["special"].encode_with_offsets(data, **kwargs)


def test_arrays_outlive_the_model_and_are_their_own():
    model = _trained()
    ids, starts = model.encode_with_offsets(MULTILINGUAL)
    expected = model.encode_to_numpy(MULTILINGUAL).tolist()
    del model
    assert ids.tolist() == expected
    assert starts.tolist() == sorted(starts.tolist())


def test_without_numpy_says_so(run_program):
    assert run_program("numpy_missing_offsets").stderr == b"refused"
