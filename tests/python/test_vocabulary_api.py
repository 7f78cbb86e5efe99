"""The model's ids: every id's bytes, the id of any bytes, the whole
vocabulary, and decoding to one bytes object."""

import pytest

from Tokfen import BytePairEncoder


@pytest.fixture(scope="module")
def model():
    encoder = BytePairEncoder()
    encoder.train_from_iterator(["the cat sat on the mat; ünïcödé 日本語 text " * 30], 30, word_rule="cl100k")
    encoder.add_special_tokens(["<|endoftext|>", b"\xff<raw>"])
    encoder.train_from_iterator(["later rules come after the special tokens " * 10], 10)
    assert len(encoder.merges) == 40
    return encoder


def test_ids_and_bytes_go_both_ways_for_every_id(model):
    vocabulary = model.get_vocab()
    assert len(vocabulary) == model.vocab_size == 256 + 30 + 2 + 10
    assert sorted(vocabulary.values()) == list(range(model.vocab_size))
    for token, token_id in vocabulary.items():
        assert isinstance(token, bytes)
        assert model.id_to_token(token_id) == token
        assert model.token_to_id(token) == token_id
        assert model.decode_bytes([token_id]) == token
    assert all(vocabulary[bytes([b])] == b for b in range(256))
    assert vocabulary[b"<|endoftext|>"] == 286 and vocabulary[b"\xff<raw>"] == 287
    assert model.special_tokens == {b"<|endoftext|>": 286, b"\xff<raw>": 287}


def test_token_to_id_takes_str_and_bytes_like_and_gives_none_when_absent(model):
    the = model.token_to_id(b" the")
    assert the is not None
    assert model.token_to_id(" the") == model.token_to_id(bytearray(b" the")) == model.token_to_id(memoryview(b" the")) == the
    assert model.token_to_id("<|endoftext|>") == 286
    assert model.token_to_id(b"no such token at all") is None
    assert model.token_to_id("") is None
    with pytest.raises(TypeError):
        model.token_to_id(5)


@pytest.mark.parametrize("bad", [-1, 298, 2**31, 2**70, -(2**70)])
def test_id_to_token_refuses_ids_the_model_does_not_have(model, bad):
    with pytest.raises(ValueError, match=rf"no id {bad} \(its ids are 0 to 297\)"):
        model.id_to_token(bad)


def test_id_to_token_takes_only_ints(model):
    with pytest.raises(TypeError):
        model.id_to_token("5")
    with pytest.raises(TypeError):
        model.id_to_token(5.0)


def test_decode_bytes_is_decode_as_one_bytes_object(model):
    text = "the cat sat <|endoftext|> on ünïcödé"
    ids = model.encode_special(text, allowed_special="all")
    assert model.decode_bytes(ids) == bytes(model.decode(ids)) == text.encode()
    assert model.decode_bytes([]) == b""
    with pytest.raises(ValueError, match=r"no id 1000000, at position 1 \(its ids are 0 to 297\)"):
        model.decode_bytes((116, 10**6, 104))  # an id the model lacks is refused, as tiktoken refuses it
    with pytest.raises(TypeError):
        model.decode_bytes("abc")


def test_a_new_model_has_the_byte_tokens():
    encoder = BytePairEncoder()
    assert encoder.get_vocab() == {bytes([b]): b for b in range(256)}
    assert encoder.special_tokens == {}
    assert encoder.vocab_size == 256


def imported_with_a_hole():
    """ranks 0 to 255 and 257, special token 259: ids 256 and 258 are no one's."""
    ranks = {bytes([b]): b for b in range(256)}
    ranks[b"ab"] = 257
    return BytePairEncoder.from_tiktoken(ranks, word_rule="gpt2", special_tokens={"<|end|>": 259})


# The calls that take many ids refuse one the model does not have, as
# tiktoken does, naming it and where it is; decode, whose behaviour is kept
# as it was, passes over it.
@pytest.mark.parametrize(
    "make, known, unknown",
    [
        (BytePairEncoder, [0, 97, 255], [256, -1, 2**31 - 1, -(2**31)]),
        (lambda: imported_with_a_hole(), [0, 257, 259], [256, 258, 260, -5]),
    ],
    ids=["new model", "imported with unused ids"],
)
def test_the_decode_calls_but_decode_refuse_an_id_the_model_does_not_have(model, make, known, unknown):
    for encoder in (make(), model):
        if encoder is model:
            known, unknown = [0, 286, 287, 297], [298, -1, 10**6]
        whole = encoder.decode_bytes(known)
        for bad in unknown:
            ids = known[:2] + [bad] + known[2:]
            where = rf"no id {bad}, at position 2"
            assert bytes(encoder.decode(ids)) == whole
            with pytest.raises(ValueError, match=where + r" \(its ids are 0 to "):
                encoder.decode_bytes(ids)
            with pytest.raises(ValueError, match=r"no id .*, at position 0 of item 1 of batch"):
                encoder.decode_batch([known, [bad], known], threads=2)
            with pytest.raises(ValueError, match=where + " of item 0 of batch"):
                encoder.decode_batch([ids])
            # A refused step leaves the stream as it was: the start of "é"
            # held before it is completed after it.
            stream = encoder.decode_stream()
            assert stream.step(0xC3) == ""
            for step in (ids, bad):
                with pytest.raises(ValueError, match=r"no id .*, at position"):
                    stream.step(step)
            assert stream.step(0xA9) == "é"
            assert stream.flush() == ""
