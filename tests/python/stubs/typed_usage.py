"""Uses every callable and property of the module with the types its stubs
declare; `mypy --strict` must accept it (see test_typing.py). Not run."""

import pathlib
import pickle

import numpy
import tiktoken
from numpy.typing import NDArray

import Tokfen


def use_everything(corpus: str, model: pathlib.Path) -> None:
    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train(corpus, 100, False)
    ids: list[int] = tokenizer.encode("some text")
    raw: list[int] = tokenizer.decode(ids)
    print(bytes(raw).decode())
    more: list[int] = tokenizer.encode_bytes(b"\xff bytes") + tokenizer.encode_bytes(bytearray(b"x"))
    batch: list[list[int]] = tokenizer.encode_batch(["a", b"b"], threads=2)
    decoded: list[list[int]] = tokenizer.decode_batch(batch, threads=0)
    array: NDArray[numpy.uint32] = tokenizer.encode_to_numpy("text")
    texts: list[str | bytes] = ["a text", b"bytes"]
    tokenizer.train_from_iterator(iter(texts), 10, verbose=False)
    counts: list[tuple[bytes, int]] = Tokfen.BytePairEncoder.count_words(["a b"])
    tokenizer.train_from_counts(counts, 10)
    tokenizer.train_from_counts([("word", 3)], 10, True)
    tokenizer.save(model)
    tokenizer.save(str(model))
    tokenizer.load(model)
    merges: list[tuple[int, int]] = tokenizer.merges
    size: int = tokenizer.vocab_size
    state: bytes = tokenizer.__getstate__()
    copy: Tokfen.BytePairEncoder = pickle.loads(pickle.dumps(tokenizer))
    copy.__setstate__(state)
    tokenizer.train_from_iterator(texts, 10, word_rule="gpt2", special_tokens=["<|endoftext|>", b"<|pad|>"])
    tokenizer.train_from_iterator(texts, 10, pattern=r"\p{L}+", special_tokens=None)
    words: list[tuple[bytes, int]] = Tokfen.BytePairEncoder.count_words(texts, pattern=r"\w+", special_tokens=["<s>"])

    def report(stage: str, done: int, total: int) -> None:
        print(stage, done, total)

    tokenizer.train_from_iterator(texts, 10, progress=report)
    tokenizer.train_from_counts(counts, 10, progress=True)
    tokenizer.train_from_iterator(texts, 10, min_frequency=2, max_token_length=16)
    superwords = Tokfen.BytePairEncoder()
    superwords.train_from_iterator(texts, 10, superwords_after=5, superword_pattern=r"\p{N}+")
    superwords.train_from_counts(counts, 10, superwords_after=None)
    after: int | None = superwords.superwords_after
    pattern: str | None = superwords.superword_pattern
    tokenizer.train_from_counts(counts, 10, min_frequency=3, max_token_length=None)
    counted: list[tuple[bytes, int]] = Tokfen.BytePairEncoder.count_words(texts, progress=lambda s, d, t: None)
    tokenizer.add_special_tokens(["<|fim|>", b"<|raw|>"])
    special: dict[bytes, int] = tokenizer.special_tokens
    with_special: list[int] = tokenizer.encode_special("a<|endoftext|>", allowed_special="all")
    allowed: list[int] = tokenizer.encode_special("a", allowed_special={"<|fim|>"}, disallowed_special=set())
    more_ids: list[int] = tokenizer.encode_bytes(b"a", allowed_special="all", disallowed_special={b"<|pad|>"})
    batch = tokenizer.encode_batch(["a"], 2, allowed_special=frozenset(["<|fim|>"]))
    array = tokenizer.encode_to_numpy("a", allowed_special="all")
    offset_ids: NDArray[numpy.uint32]
    starts: NDArray[numpy.int64]
    offset_ids, starts = tokenizer.encode_with_offsets(b"a", allowed_special="all", disallowed_special=set())
    print(offset_ids.sum() + starts.sum())
    token_id: int | None = tokenizer.token_to_id("<|fim|>")
    token: bytes = tokenizer.id_to_token(256)
    vocabulary: dict[bytes, int] = tokenizer.get_vocab()
    raw_bytes: bytes = tokenizer.decode_bytes([1, 2, 3])
    tokenizer.export(model, "tiktoken")
    tokenizer.export(str(model), format="hf")
    encoding: tiktoken.Encoding = tokenizer.to_tiktoken()
    stream: Tokfen.BytePairEncoder.DecodeStream = tokenizer.decode_stream()
    streamed: str = stream.step(ids[0]) + stream.step(ids) + stream.step((1, 2)) + stream.flush()
    imported: Tokfen.BytePairEncoder = Tokfen.BytePairEncoder.from_tiktoken(
        model, word_rule="cl100k", special_tokens={"<|endoftext|>": 100257, b"<|fim_prefix|>": 100258})
    from_ranks = Tokfen.BytePairEncoder.from_tiktoken({b"a": 0, b"b": 1}, pattern=r"\w+", special_tokens=None)
    from_hf = Tokfen.BytePairEncoder.from_hf(pathlib.Path("tokenizer.json"))
    origins: list[str | None] = [imported.source, from_ranks.source, from_hf.source, tokenizer.source]
    print(origins)
    print(more, decoded, array.sum(), merges, size, words, special, with_special, allowed, more_ids, batch)
    print(token_id, token, vocabulary, raw_bytes, encoding, streamed)
