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
    assert model.decode_bytes((116, 10**6, 104)) == b"th"  # an id the model lacks adds nothing
    with pytest.raises(TypeError):
        model.decode_bytes("abc")


def test_a_new_model_has_the_byte_tokens():
    encoder = BytePairEncoder()
    assert encoder.get_vocab() == {bytes([b]): b for b in range(256)}
    assert encoder.special_tokens == {}
    assert encoder.vocab_size == 256
