"""decode_stream: ids decoded to text a step at a time. However the ids are
cut into steps, the steps' texts and the flush's together are the whole
decode read with bytes.decode("utf-8", errors="replace"); characters are held
back only while later bytes can still complete them."""

import itertools

import numpy
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Tokfen
from Tokfen import BytePairEncoder

# Characters of 1 to 4 bytes, so that a small model learns tokens that end
# inside them (b"\xf0\x9f" before b"\xf0\x9f\x98\x80").
TEXT = "héllo wörld, 中文字符 😀😀 naïve café 🎉 " * 30
SPECIAL = ["<|end|>", b"\xff<raw>"]


def whole(model, ids):
    return bytes(model.decode(ids)).decode("utf-8", errors="replace")


def streamed(model, ids, sizes):
    """The text of `ids` decoded in steps of the given sizes (cycled), one int
    for a step of size 1, then flushed."""
    stream = model.decode_stream()
    parts = []
    at = 0
    for size in itertools.cycle(sizes):
        if at >= len(ids):
            break
        parts.append(stream.step(ids[at]) if size == 1 else stream.step(ids[at : at + size]))
        at += size
    parts.append(stream.flush())
    return "".join(parts)


@pytest.fixture(scope="module")
def model():
    encoder = BytePairEncoder()
    encoder.train_from_iterator([TEXT], 40)
    encoder.add_special_tokens(SPECIAL)
    encoder.train_from_iterator([TEXT + " more words, more words"], 10)  # ids after the special tokens
    return encoder


def test_model_has_tokens_ending_inside_characters(model):
    # The fixture must show the fault: learned tokens that are not whole text.
    cut = [i for i in range(256, model.vocab_size) if not _is_utf8(model.id_to_token(i))]
    assert len(cut) >= 3
    assert model.special_tokens[b"<|end|>"] < model.vocab_size - 1


def _is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data())
def test_random_ids_in_random_steps_give_the_whole_text(model, data):
    ids = data.draw(st.lists(st.integers(0, model.vocab_size - 1), max_size=40))
    sizes = data.draw(st.lists(st.integers(1, 5), min_size=1, max_size=8))
    assert streamed(model, ids, sizes) == whole(model, ids)


def test_encoded_text_in_every_step_size(model):
    text = TEXT[:200] + "<|end|>" + "tail 🎉"
    ids = model.encode_special(text, allowed_special="all")
    for size in range(1, 8):
        assert streamed(model, ids, [size]) == text


BOUNDARY_BYTES = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                  0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF]  # fmt: skip


def test_bytes_match_python_byte_by_byte_and_whole():
    # With no rules an id is its byte: every string of up to two bytes, and
    # of three and four over the bytes where UTF-8's ranges change, matches
    # CPython's decoder cut after each byte and not cut at all.
    base = BytePairEncoder()
    strings = [bytes(p) for n in (1, 2) for p in itertools.product(range(256), repeat=n)]
    strings += [bytes(p) for n in (3, 4) for p in itertools.product(BOUNDARY_BYTES, repeat=n)]
    for data in strings:
        expected = data.decode("utf-8", errors="replace")
        stream = base.decode_stream()
        assert "".join(stream.step(b) for b in data) + stream.flush() == expected, data
        stream = base.decode_stream()
        assert stream.step(list(data)) + stream.flush() == expected, data


@pytest.mark.parametrize(
    "data, texts",
    [
        # One step per byte: what each gives at once.
        (b"\xe2\x82\xac", ["", "", "€"]),
        (b"\xf0\x9f\x98\x80", ["", "", "", "😀"]),
        (b"\xc0\xaf", ["\ufffd", "\ufffd"]),  # overlong: never valid, never held
        (b"\xe0\x80", ["", "\ufffd\ufffd"]),
        (b"\xed\xa0\x80", ["", "\ufffd\ufffd", "\ufffd"]),  # a surrogate
        (b"\xf4\x90", ["", "\ufffd\ufffd"]),  # past U+10FFFF
        (b"\xf5\xff\x80", ["\ufffd", "\ufffd", "\ufffd"]),
        (b"\xe2\x82A", ["", "", "\ufffdA"]),  # truncated, broken off by ASCII
        (b"\xf0\x9f\x98\xf0\x9f\x98\x80", ["", "", "", "\ufffd", "", "", "😀"]),
    ],
)
def test_each_byte_gives_its_text_at_once(data, texts):
    stream = BytePairEncoder().decode_stream()
    assert [stream.step(b) for b in data] == texts
    assert stream.flush() == ""


def test_tokens_ending_inside_a_character(model):
    start = model.token_to_id(b"\xf0\x9f")
    assert start is not None
    stream = model.decode_stream()
    assert stream.step(model.encode("a")) == "a"
    assert stream.step(start) == ""
    assert stream.step([0x98]) == ""
    assert stream.step(0x80) == "😀"


def test_special_tokens_and_unknown_ids(model):
    stream = model.decode_stream()
    end, raw = model.special_tokens[b"<|end|>"], model.special_tokens[b"\xff<raw>"]
    assert stream.step(end) == "<|end|>"
    assert stream.step([raw, end]) == "\ufffd<raw><|end|>"
    for unknown in (-1, -(2**31), model.vocab_size, 2**31 - 1):
        with pytest.raises(ValueError, match=f"the model has no id {unknown}, at position 0"):
            stream.step(unknown)
        with pytest.raises(ValueError, match=f"the model has no id {unknown}, at position 1"):
            stream.step([end, unknown])
    # A held start is broken off by the special token as in the whole text.
    assert stream.step(0xE2) == ""
    assert stream.step(end) == "\ufffd<|end|>"
    assert stream.flush() == ""


def test_flush_replaces_what_is_held_and_starts_a_new_text():
    stream = BytePairEncoder().decode_stream()
    assert stream.flush() == ""
    assert stream.step([0xE2, 0x82]) == ""
    assert stream.flush() == "\ufffd"
    assert stream.flush() == ""
    # The euro sign's last byte now continues nothing.
    assert stream.step(0xAC) == "\ufffd"
    assert stream.step([0xC3]) == ""
    assert stream.step(0xA9) == "é"


@pytest.mark.parametrize(
    "ids",
    [
        [0xE2, 0x82, 0xAC],
        (0xE2, 0x82, 0xAC),
        range(0xE2, 0xE2),  # empty
        numpy.array([0xE2, 0x82, 0xAC], dtype=numpy.int64),
        bytearray(b"\xe2\x82\xac"),
    ],
)
def test_ids_as_any_sequence_of_ints(ids):
    stream = BytePairEncoder().decode_stream()
    assert stream.step(ids) + stream.flush() == bytes(list(ids)).decode()


def test_int_likes_step_as_one_id():
    stream = BytePairEncoder().decode_stream()
    assert stream.step(numpy.int32(0xC3)) == ""
    assert stream.step(numpy.uint8(0xA9)) == "é"
    assert stream.step(True) == "\x01"  # as decode reads it


@pytest.mark.parametrize(
    "ids",
    ["a", b"\x01", 1.5, None, 2**31, -(2**31) - 1, [1, "a"], [2**40], [1.0], {1, 2}, object()],
)
def test_other_values_are_refused_leaving_the_stream_as_it_was(ids):
    stream = BytePairEncoder().decode_stream()
    assert stream.step(0xE2) == ""
    with pytest.raises(TypeError, match=r"DecodeStream.step\(\) takes an int or a sequence of ints"):
        stream.step(ids)
    assert stream.step([0x82, 0xAC]) == "€"


def test_a_stream_keeps_the_model_it_was_made_with(tmp_path):
    encoder = BytePairEncoder()
    encoder.train_from_iterator(["ab ab ab"], 1)
    stream = encoder.decode_stream()
    encoder.train_from_iterator(["cd cd cd"], 1)
    encoder.add_special_tokens(["<|end|>"])
    assert encoder.decode([257, 258]) == list(b"cd<|end|>")
    with pytest.raises(ValueError, match="the model has no id 257, at position 1"):  # ids its model lacks
        stream.step([256, 257, 258])
    assert stream.step([256]) == "ab"
    other = BytePairEncoder()
    other.save(tmp_path / "base.tok")
    encoder.load(tmp_path / "base.tok")
    assert stream.step(256) == "ab"


def test_streams_are_independent(model):
    first, second = model.decode_stream(), model.decode_stream()
    assert first.step(0xE2) == ""
    assert second.step(0x41) == "A"
    assert first.step([0x82, 0xAC]) == "€"


def test_surface():
    assert not hasattr(Tokfen, "DecodeStream")
    cls = BytePairEncoder.DecodeStream
    assert cls.__qualname__ == "BytePairEncoder.DecodeStream"
    assert cls.__module__ == "Tokfen"
    assert isinstance(BytePairEncoder().decode_stream(), cls)
    with pytest.raises(TypeError):
        cls()
    assert BytePairEncoder.decode_stream.__doc__.startswith(
        "decode_stream(self) -> Tokfen.BytePairEncoder.DecodeStream\n\nA decoder for ids"
    )
    assert cls.step.__doc__.startswith("step(self, ids: int | collections.abc.Sequence[int]) -> str\n\n")
    assert cls.flush.__doc__.startswith("flush(self) -> str\n\nEnds the text")
    assert cls.__doc__.startswith("Ids decoded to text a step at a time")
