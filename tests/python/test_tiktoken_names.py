"""tiktoken's calls under tiktoken's names (n_vocab, max_token_value,
eot_token, special_tokens_set, encode_ordinary, encode_ordinary_batch,
decode_single_token_bytes, decode_tokens_bytes, token_byte_values), each
against tiktoken's own on the same model: cl100k_base loaded by name, and a
model Tokfen trained with special tokens, given to tiktoken by to_tiktoken."""

import gzip
import hashlib
import os

import pytest

from Tokfen import BytePairEncoder
import sample_texts

tiktoken = pytest.importorskip("tiktoken")
bpe_openai_data = pytest.importorskip("bpe_openai.data")

TEXTS = ["Hello, world! 12345 naïve café 日本語 🎉\r\n\n  x", "<|endoftext|> is ordinary text here", "",
         "don't stop   me now"]


@pytest.fixture(scope="module")
def cl100k(tmp_path_factory):
    shipped = os.path.dirname(bpe_openai_data.__file__)
    cache = tmp_path_factory.mktemp("cache")
    url = "https://openaipublic.blob.core.windows.net/encodings/cl100k_base.tiktoken"
    with gzip.open(os.path.join(shipped, "cl100k_base.tiktoken.gz")) as packed:
        (cache / hashlib.sha1(url.encode()).hexdigest()).write_bytes(packed.read())
    saved = os.environ.get("TIKTOKEN_CACHE_DIR")
    os.environ["TIKTOKEN_CACHE_DIR"] = str(cache)
    try:
        return BytePairEncoder.from_pretrained("cl100k_base"), tiktoken.get_encoding("cl100k_base")
    finally:
        if saved is None:
            del os.environ["TIKTOKEN_CACHE_DIR"]
        else:
            os.environ["TIKTOKEN_CACHE_DIR"] = saved


@pytest.fixture(scope="module")
def trained():
    model = BytePairEncoder()
    model.train_from_iterator([sample_texts.stdlib_sources(40_000)], 300, word_rule="gpt2",
                              special_tokens=["<|endoftext|>", "<|pad|>"])
    return model, model.to_tiktoken()


@pytest.fixture(params=["cl100k", "trained"])
def pair(request):
    return request.getfixturevalue(request.param)


def test_properties_are_tiktokens(pair):
    model, reference = pair
    assert (model.n_vocab, model.max_token_value, model.eot_token) == \
        (reference.n_vocab, reference.max_token_value, reference.eot_token)
    assert model.special_tokens_set == reference.special_tokens_set
    assert model.n_vocab == model.vocab_size


def test_calls_are_tiktokens(pair):
    model, reference = pair
    for text in TEXTS:
        assert model.encode_ordinary(text) == reference.encode_ordinary(text)
        # encode keeps its own meaning, which for special tokens' text is encode_ordinary's.
        assert model.encode(text) == model.encode_ordinary(text)
    assert model.encode_ordinary_batch(TEXTS, num_threads=2) == reference.encode_ordinary_batch(TEXTS, num_threads=2)
    assert model.encode_ordinary_batch(TEXTS) == reference.encode_ordinary_batch(TEXTS)
    ids = reference.encode(TEXTS[0] + "<|endoftext|>", allowed_special="all")
    ids += [0, 255, reference.max_token_value]
    assert model.decode_tokens_bytes(ids) == reference.decode_tokens_bytes(ids)
    assert [model.decode_single_token_bytes(i) for i in ids] == [reference.decode_single_token_bytes(i) for i in ids]
    assert model.token_byte_values() == reference.token_byte_values()


@pytest.mark.parametrize("call", [lambda m, i: m.decode_single_token_bytes(i),
                                  lambda m, i: m.decode_tokens_bytes([0, i])])
@pytest.mark.parametrize("unknown", ["n_vocab", -1, 2**40])
def test_unknown_ids_raise_keyerror_as_tiktoken_does(pair, call, unknown):
    model, reference = pair
    unknown = model.n_vocab if unknown == "n_vocab" else unknown
    with pytest.raises(KeyError, match="the model has no id"):
        call(model, unknown)
    if unknown == model.n_vocab:  # tiktoken takes the others for no id at all (OverflowError)
        with pytest.raises(KeyError):
            call(reference, unknown)
    with pytest.raises(TypeError):
        call(model, "1")


def test_a_model_without_an_end_of_text_token():
    model = BytePairEncoder()
    with pytest.raises(KeyError, match="<|endoftext|>"):
        model.eot_token
    assert model.special_tokens_set == set()
    assert (model.n_vocab, model.max_token_value) == (256, 255)
    assert model.token_byte_values() == [bytes([b]) for b in range(256)]
    model.add_special_tokens([b"\xff<|x|>", "<|endoftext|>"])
    assert model.eot_token == 257
    assert model.special_tokens_set == {"\udcff<|x|>", "<|endoftext|>"}
    assert model.max_token_value == 257
