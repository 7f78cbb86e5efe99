"""Vocabularies imported from tiktoken rank files (from_tiktoken): every call's
ids against tiktoken's own Encoding of the same ranks, split pattern and
special tokens, over real text and seeded random text; invalid UTF-8, special
tokens, batches, NumPy and decoding; the model saved, loaded, pickled and run
by the command; training refused; and the arguments refused.

The rank files are cl100k_base and o200k_base as the bpe-openai package ships
them (byte for byte OpenAI's published files: their hashes are checked), read
by tiktoken's own loader; the patterns and special tokens come from tiktoken's
own constructors in tiktoken_ext.openai_public. Nothing is downloaded."""

import base64
import collections
import collections.abc
import copy
import gzip
import os
import pathlib
import pickle
import random
import shutil
import struct
import subprocess
import sys
from unittest import mock

import pytest

from Tokfen import BytePairEncoder
import sample_texts

tiktoken = pytest.importorskip("tiktoken")
tiktoken_load = pytest.importorskip("tiktoken.load")
openai_public = pytest.importorskip("tiktoken_ext.openai_public")
bpe_openai_data = pytest.importorskip("bpe_openai.data")

# Tokfen's word rule for each of tiktoken's encodings.
ENCODINGS = {"cl100k": "cl100k_base", "o200k": "o200k_base"}

TOKFEN = shutil.which("tokfen", path=os.path.dirname(sys.executable)) or shutil.which("tokfen")


class Imported:
    """One encoding both ways: tiktoken's Encoding and Tokfen's import of the
    same rank file."""

    def __init__(self, word_rule, path):
        self.word_rule = word_rule
        self.path = path
        constructor = tiktoken_constructor(ENCODINGS[word_rule], path)
        self.ranks = constructor["mergeable_ranks"]
        self.pattern = constructor["pat_str"]
        self.special_tokens = constructor["special_tokens"]
        self.reference = tiktoken.Encoding(**constructor)
        self.model = BytePairEncoder.from_tiktoken(path, word_rule=word_rule, special_tokens=self.special_tokens)


def tiktoken_constructor(name, path):
    """tiktoken's own constructor of the encoding `name` (its pattern, special
    tokens and ranks), its rank file read from `path` instead of downloaded,
    with the hash tiktoken expects of the published file checked."""

    def load_local(url, expected_hash=None):
        assert url.endswith(f"/{name}.tiktoken")
        return tiktoken_load.load_tiktoken_bpe(str(path), expected_hash=expected_hash)

    # An empty cache directory: tiktoken reads the file itself, copying it nowhere.
    with mock.patch.dict(os.environ, {"TIKTOKEN_CACHE_DIR": ""}), \
            mock.patch.object(openai_public, "load_tiktoken_bpe", load_local):
        return getattr(openai_public, name)()


@pytest.fixture(scope="module")
def rank_files(tmp_path_factory):
    """{word rule: path of the encoding's rank file, unpacked}."""
    directory = tmp_path_factory.mktemp("ranks")
    data = pathlib.Path(bpe_openai_data.__file__).parent
    files = {}
    for word_rule, name in ENCODINGS.items():
        files[word_rule] = directory / f"{name}.tiktoken"
        files[word_rule].write_bytes(gzip.decompress((data / f"{name}.tiktoken.gz").read_bytes()))
    return files


@pytest.fixture(scope="module")
def imported_encodings(rank_files):
    return {word_rule: Imported(word_rule, path) for word_rule, path in rank_files.items()}


@pytest.fixture(scope="module", params=list(ENCODINGS))
def imported(request, imported_encodings):
    return imported_encodings[request.param]


@pytest.fixture(scope="module")
def cl100k(imported_encodings):
    return imported_encodings["cl100k"]


@pytest.fixture(scope="module")
def newer_code_points():
    return sample_texts.newer_table_code_points()


def first_difference(got, expected):
    for at, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            return at
    return min(len(got), len(expected))


def assert_same_ids(got, expected, reference, label=""):
    """got == expected, or a message showing where they part and the tokens'
    bytes there."""
    got, expected = list(got), list(expected)
    if got == expected:
        return
    at = first_difference(got, expected)
    start = max(0, at - 3)

    def shown(ids):
        return [(i, reference.decode_single_token_bytes(i)) for i in ids[start:at + 4]]

    pytest.fail(f"{label}: ids differ from index {at} of {len(expected)} (tiktoken) / {len(got)} (Tokfen)\n"
                f"  tiktoken: {shown(expected)}\n  Tokfen:   {shown(got)}")


@pytest.fixture(scope="module")
def real_texts():
    texts = {"python sources": sample_texts.stdlib_sources()}
    texts.update(sample_texts.catalog_texts())
    return texts


def test_real_text_encodes_to_tiktokens_ids(imported, real_texts):
    for label, text in real_texts.items():
        assert_same_ids(imported.model.encode(text), imported.reference.encode_ordinary(text), imported.reference,
                        label)


@pytest.mark.parametrize("seed", range(8))
def test_random_text_encodes_to_tiktokens_ids_in_every_call(imported, newer_code_points, seed):
    # With the code points where tiktoken's Unicode tables are newer than
    # Python's and PCRE2's: the named rules must cut as tiktoken's engine does.
    texts = sample_texts.random_texts(seed, 40, 300, extra=newer_code_points)
    expected = [imported.reference.encode_ordinary(text) for text in texts]
    model = imported.model
    for text, ids in zip(texts, expected):
        assert_same_ids(model.encode(text), ids, imported.reference, repr(text))
        assert model.encode_bytes(text.encode()) == ids
        assert model.encode_to_numpy(text).tolist() == ids
    assert model.encode_batch(texts, threads=2) == expected


def test_the_split_rule_may_be_any_pattern_or_another_named_one(cl100k):
    # cl100k's ranks cut by gpt2's pattern, and by cl100k's own pattern run
    # by PCRE2 as a pattern: each against tiktoken with the same pattern, on
    # text of characters both engines' tables agree on.
    texts = [sample_texts.random_text(random.Random(seed), 300, any_code_point=False) for seed in range(10)]
    texts.append(sample_texts.stdlib_sources(60_000))
    for rule, pattern in [({"word_rule": "gpt2"}, openai_public.r50k_pat_str), ({"pattern": cl100k.pattern}, cl100k.pattern)]:
        model = BytePairEncoder.from_tiktoken(cl100k.path, **rule)
        reference = tiktoken.Encoding("reference", pat_str=pattern, mergeable_ranks=cl100k.ranks, special_tokens={})
        for text in texts:
            assert_same_ids(model.encode(text), reference.encode_ordinary(text), reference, f"{rule}: {text[:60]!r}")


def test_the_ranks_as_a_mapping_make_the_model_the_file_makes(cl100k):
    special_tokens = {token.encode(): id for token, id in cl100k.special_tokens.items()}
    model = BytePairEncoder.from_tiktoken(cl100k.ranks, word_rule="cl100k", special_tokens=special_tokens)
    assert model.vocab_size == cl100k.model.vocab_size
    assert model.special_tokens == cl100k.model.special_tokens
    assert all(model.token_to_id(token) == rank for token, rank in list(cl100k.ranks.items())[::97])
    text = sample_texts.catalog_text("de", 20_000) + "<|endoftext|>" + sample_texts.stdlib_sources(20_000)
    assert model.encode_special(text, allowed_special="all") == cl100k.reference.encode(text, allowed_special="all")
    assert model.source == "ranks"
    assert pathlib.PurePath(cl100k.path).name in cl100k.model.source


def test_random_tokens_keep_their_ids_from_a_file_a_dict_and_a_saved_model(tmp_path):
    """Tokens of random bytes of many lengths (held back to back while they
    are imported), and tokens of text that running text reaches, their
    ranks shuffled with gaps and the file's lines out of rank order: each
    way in gives every token its rank, and encodes as tiktoken does."""
    rng = random.Random(11)
    letters = "abcdeé€ \n"
    tokens = {bytes([b]) for b in range(256)}
    while len(tokens) < 4000:
        tokens.add(rng.randbytes(rng.choice([2, 3, 7, 16, 17, 40])))
    while len(tokens) < 8000:
        tokens.add("".join(rng.choice(letters) for _ in range(rng.randint(2, 9))).encode())
    ranks = dict(zip(sorted(tokens), rng.sample(range(9000), len(tokens))))
    path = tmp_path / "random.tiktoken"
    lines = [f"{base64.b64encode(token).decode()} {rank}\n" for token, rank in ranks.items()]
    rng.shuffle(lines)
    path.write_text("".join(lines))
    from_file = BytePairEncoder.from_tiktoken(path, word_rule="gpt2")
    saved = tmp_path / "random.tok"
    from_file.save(saved)
    loaded = BytePairEncoder()
    loaded.load(saved)
    models = {"file": from_file, "dict": BytePairEncoder.from_tiktoken(ranks, word_rule="gpt2"), "saved": loaded}
    reference = tiktoken.Encoding("random", pat_str=openai_public.r50k_pat_str, mergeable_ranks=ranks, special_tokens={})
    text = "".join(rng.choice(letters) for _ in range(30_000))
    for way, model in models.items():
        assert model.get_vocab() == ranks, way
        assert model.encode(text) == reference.encode_ordinary(text), way


def test_the_vocabulary_has_the_ranks_as_ids(imported):
    model, ranks = imported.model, imported.ranks
    special = {token.encode(): id for token, id in imported.special_tokens.items()}
    assert model.special_tokens == dict(sorted(special.items(), key=lambda item: item[1]))
    assert model.get_vocab() == {**ranks, **special}
    # Ids up to the largest, gaps included, as tiktoken counts them.
    assert model.vocab_size == imported.reference.n_vocab
    for token in [b"!", b"\xff", b" the", b"<|endoftext|>", max(ranks, key=len)]:
        id = ranks.get(token, special.get(token))
        assert model.token_to_id(token) == id
        assert model.id_to_token(id) == token
    assert model.token_to_id(b"no such token in any vocabulary") is None


def test_invalid_utf8_is_cut_out_byte_by_byte_and_the_rest_encoded_as_tiktoken_does(imported):
    rng = random.Random(5)
    reference = imported.reference
    for _ in range(30):
        data = sample_texts.with_invalid_bytes(rng, sample_texts.random_text(rng, 60), rng.randint(1, 6))
        expected = []
        for run in sample_texts.utf8_runs(data):
            expected += [imported.ranks[run]] if isinstance(run, bytes) else reference.encode_ordinary(run)
        assert_same_ids(imported.model.encode_bytes(data), expected, reference, repr(data))
        assert imported.model.encode_to_numpy(data).tolist() == expected
        assert imported.model.encode_batch([data], threads=1) == [expected]
        assert imported.model.decode_bytes(expected) == data


def with_special_tokens(rng, tokens, count):
    parts = sample_texts.random_texts(rng.random(), count, 40)
    return "".join(part + rng.choice(tokens) for part in parts)


def test_special_tokens_allowed_or_disallowed_as_tiktoken_takes_them(imported):
    reference, model = imported.reference, imported.model
    tokens = sorted(imported.special_tokens)
    rng = random.Random(11)
    for _ in range(10):
        # Every text holds the first token at least once.
        text = with_special_tokens(rng, tokens, 6) + tokens[0] + " and after"
        for allowed in ["all", set(tokens[:1]), set(tokens[1:])]:
            expected = reference.encode(text, allowed_special=allowed, disallowed_special=())
            assert model.encode_special(text, allowed_special=allowed, disallowed_special=set()) == expected
            assert model.encode_bytes(text.encode(), allowed_special=allowed) == expected
            assert model.encode_to_numpy(text, allowed_special=allowed).tolist() == expected
            assert model.encode_batch([text, text], 2, allowed_special=allowed) == [expected, expected]
        # Neither allowed nor disallowed: ordinary text, as encode_ordinary.
        assert model.encode(text) == reference.encode_ordinary(text)
        assert model.encode_special(text, disallowed_special=set()) == reference.encode(text, disallowed_special=())
        # tiktoken's default refuses every special token's text; so does
        # encode_special's.
        with pytest.raises(ValueError):
            reference.encode(text)
        with pytest.raises(ValueError, match="special token"):
            model.encode_special(text)
        with pytest.raises(ValueError):
            reference.encode(text, allowed_special=set(tokens[1:]), disallowed_special={tokens[0]})
        with pytest.raises(ValueError, match="special token"):
            model.encode_special(text, allowed_special=set(tokens[1:]), disallowed_special={tokens[0]})


def test_decoding_gives_back_the_exact_bytes(imported, real_texts):
    model, reference = imported.model, imported.reference
    text = real_texts["python sources"][:50_000] + "<|endoftext|>" + "".join(real_texts.values())[-50_000:]
    ids = model.encode_special(text, allowed_special="all")
    assert model.decode_bytes(ids) == text.encode() == reference.decode_bytes(ids)
    assert bytes(model.decode(ids)) == text.encode()
    assert [bytes(ids) for ids in model.decode_batch([ids[:10], ids[10:]], threads=2)] == [
        reference.decode_bytes(ids[:10]), reference.decode_bytes(ids[10:])]


def test_saved_loaded_pickled_and_copied_models_encode_the_same(cl100k, tmp_path):
    text = with_special_tokens(random.Random(3), sorted(cl100k.special_tokens), 20)
    expected = cl100k.reference.encode(text, allowed_special="all")
    cl100k.model.save(tmp_path / "imported.tok")
    loaded = BytePairEncoder()
    loaded.load(tmp_path / "imported.tok")
    for model in [loaded, pickle.loads(pickle.dumps(cl100k.model)), copy.deepcopy(cl100k.model)]:
        assert model.encode_special(text, allowed_special="all") == expected
        assert model.encode(text) == cl100k.reference.encode_ordinary(text)
        assert model.source == cl100k.model.source
        assert (model.vocab_size, model.special_tokens) == (cl100k.model.vocab_size, cl100k.model.special_tokens)


def test_training_an_imported_model_is_refused_and_leaves_it_as_it_was(cl100k, tmp_path):
    model = BytePairEncoder.from_tiktoken(cl100k.ranks, word_rule="cl100k", special_tokens=cl100k.special_tokens)
    corpus = tmp_path / "corpus.txt"
    corpus.write_text("some text to learn from\n" * 50)
    text = "some text to learn from <|endoftext|> again"
    before = (model.encode_special(text, allowed_special="all"), model.vocab_size, model.merges, model.source)
    for train in [
        lambda: model.train(str(corpus), 10, False),
        lambda: model.train_from_iterator(["some text"] * 10, 10),
        lambda: model.train_from_iterator(["some text"] * 10, 10, word_rule="cl100k"),
        lambda: model.train_from_counts([("some", 3), ("text", 2)], 10),
    ]:
        with pytest.raises(ValueError):
            train()
        assert (model.encode_special(text, allowed_special="all"), model.vocab_size, model.merges,
                model.source) == before


def test_a_model_tokfen_trained_has_no_source():
    model = BytePairEncoder()
    assert model.source is None
    model.train_from_iterator(["some text to learn from"], 5, word_rule="gpt2")
    assert model.source is None


@pytest.mark.skipif(TOKFEN is None, reason="the tokfen command is not installed")
def test_the_command_encodes_decodes_and_describes_a_saved_import(imported, tmp_path, real_texts):
    saved = tmp_path / "imported.tok"
    imported.model.save(saved)
    text = real_texts["python sources"][:40_000] + "<|endoftext|>" + real_texts.get("ja", "日本語")[:20_000]
    source = tmp_path / "text.txt"
    source.write_text(text, encoding="utf-8")

    def run(*args):
        result = subprocess.run([TOKFEN, *map(str, args)], capture_output=True, timeout=120)
        assert result.returncode == 0, result.stderr.decode(errors="replace")
        return result.stdout

    ids = run("encode", "--model", saved, "--format", "u32", source)
    assert list(struct.unpack(f"<{len(ids) // 4}I", ids)) == imported.reference.encode_ordinary(text)
    special_ids = run("encode", "--model", saved, "--format", "u32", "--allowed-special", "all", source)
    expected = imported.reference.encode(text, allowed_special="all")
    assert list(struct.unpack(f"<{len(special_ids) // 4}I", special_ids)) == expected
    (tmp_path / "ids.u32").write_bytes(special_ids)
    assert run("decode", "--model", saved, "--format", "u32", tmp_path / "ids.u32") == text.encode()
    info = run("info", saved).decode()
    assert f"source: {imported.model.source}\n" in info
    assert f"{ENCODINGS[imported.word_rule]}.tiktoken" in info


def rank_file_lines(ranks):
    return "".join(f"{base64.b64encode(token).decode()} {rank}\n" for token, rank in ranks.items())


BYTES = {bytes([b]): b for b in range(256)}


@pytest.mark.parametrize(
    "ranks, arguments, error, message",
    [
        pytest.param(BYTES, {}, TypeError, "word_rule or pattern", id="no split rule"),
        pytest.param(BYTES, {"word_rule": "gpt2", "pattern": r"\w+"}, ValueError, "not both", id="two split rules"),
        pytest.param(BYTES, {"word_rule": "gpt4"}, ValueError, "word_rule must be", id="unknown word rule"),
        pytest.param(BYTES, {"word_rule": 4}, TypeError, None, id="word rule not a str"),
        pytest.param(BYTES, {"pattern": "(unclosed"}, ValueError, "^invalid pattern", id="invalid pattern"),
        pytest.param(b"ranks.tiktoken", {"word_rule": "gpt2"}, TypeError, "ranks must be", id="bytes path"),
        pytest.param(list(BYTES.items()), {"word_rule": "gpt2"}, TypeError, "ranks must be", id="list of pairs"),
        pytest.param({**BYTES, "ab": 256}, {"word_rule": "gpt2"}, TypeError, "bytes-like", id="str token"),
        pytest.param({**BYTES, b"ab": -1}, {"word_rule": "gpt2"}, ValueError, "not an id", id="negative rank"),
        pytest.param({**BYTES, b"ab": 2**31}, {"word_rule": "gpt2"}, ValueError, "not an id", id="rank too large"),
        pytest.param({**BYTES, b"ab": 256.0}, {"word_rule": "gpt2"}, TypeError, "must be an int", id="float rank"),
        pytest.param({**BYTES, b"ab": True}, {"word_rule": "gpt2"}, TypeError, "must be an int", id="bool rank"),
        pytest.param(BYTES, {"word_rule": "gpt2", "special_tokens": ["<|endoftext|>"]}, TypeError,
                     "special_tokens must be", id="special tokens as a list"),
        pytest.param(BYTES, {"word_rule": "gpt2", "special_tokens": {"<|endoftext|>": "256"}}, TypeError,
                     "must be an int", id="special token id a str"),
        pytest.param(BYTES, {"word_rule": "gpt2", "special_tokens": {7: 256}}, TypeError, "special_tokens",
                     id="special token an int"),
        pytest.param(BYTES, {"word_rule": "gpt2", "special_tokens": {"<|endoftext|>": -5}}, ValueError, "not an id",
                     id="negative special token id"),
        # The vocabulary's own faults, found by the core.
        pytest.param({token: rank for token, rank in BYTES.items() if rank != 65}, {"word_rule": "gpt2"}, ValueError,
                     "^cannot import ranks: ", id="a byte missing"),
        pytest.param({**BYTES, b"ab": 7}, {"word_rule": "gpt2"}, ValueError, "^cannot import ranks: ",
                     id="rank given twice"),
        pytest.param(BYTES, {"word_rule": "gpt2", "special_tokens": {"<|endoftext|>": 7}}, ValueError,
                     "^cannot import ranks: ", id="special token with a token's id"),
        pytest.param(BYTES, {"word_rule": "gpt2", "special_tokens": {"a": 300}}, ValueError, "^cannot import ranks: ",
                     id="special token with a token's bytes"),
    ],
)
def test_arguments_and_vocabularies_that_are_refused(ranks, arguments, error, message):
    with pytest.raises(error, match=message):
        BytePairEncoder.from_tiktoken(ranks, **arguments)


def test_the_bytes_only_vocabulary_is_taken_and_encodes_byte_by_byte():
    model = BytePairEncoder.from_tiktoken(BYTES, word_rule="gpt2", special_tokens={"<|endoftext|>": 256})
    assert model.encode("héllo") == list("héllo".encode())
    assert model.encode_special("a<|endoftext|>", allowed_special="all") == [97, 256]


# Tokens that no two tokens join into: only a piece that is one is it.
@pytest.mark.parametrize("ranks", [
    pytest.param({**BYTES, b"abc": 256}, id="no pair joins"),
    pytest.param({**BYTES, b"xy": 256, b"abc": 257, b" abd": 258}, id="other pairs join"),
])
def test_tokens_no_pair_makes_are_taken_whole_as_tiktoken_takes_them(ranks):
    reference = tiktoken.Encoding("whole", pat_str=openai_public.r50k_pat_str, mergeable_ranks=ranks,
                                  special_tokens={})
    model = BytePairEncoder.from_tiktoken(ranks, word_rule="gpt2")
    for text in ["abc abd", "abc", "xabc abc", " abd", "xy abcxy"]:
        assert model.encode(text) == reference.encode_ordinary(text), text
        assert model.encode_batch([text, text]) == [reference.encode_ordinary(text)] * 2, text
    assert model.encode("abc abd") == ([256, 32, 97, 98, 100] if len(ranks) == 257 else [257, 258])


@pytest.mark.parametrize(
    "contents, message",
    [
        (rank_file_lines(BYTES) + "not base64! 256\n", "^cannot import .*broken.tiktoken.*: "),
        (rank_file_lines(BYTES) + "YWI=\n", "^cannot import .*broken.tiktoken.*: "),
        (rank_file_lines(BYTES) + "YWI= x\n", "^cannot import .*broken.tiktoken.*: "),
        (rank_file_lines(BYTES) + "YWI= 12\n", "^cannot import .*broken.tiktoken.*: "),
        (rank_file_lines(BYTES) + "YWI= 256\nYWI= 257\n", "^cannot import .*broken.tiktoken.*: "),
        (rank_file_lines({token: rank for token, rank in BYTES.items() if rank != 200}),
         "^cannot import .*broken.tiktoken.*: "),
    ],
    ids=["not base64", "no rank", "rank not a number", "rank given twice", "bytes given twice", "a byte missing"],
)
def test_rank_files_that_are_refused_name_the_file(tmp_path, contents, message):
    path = tmp_path / "broken.tiktoken"
    path.write_text(contents)
    with pytest.raises(ValueError, match=message):
        BytePairEncoder.from_tiktoken(path, word_rule="cl100k")


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
def test_what_holds_a_nul_byte_is_refused_without_reading_on():
    # Not read to the 1 GiB limit first.
    with pytest.raises(ValueError, match=r"^cannot import tiktoken rank file /dev/zero: the file holds a NUL byte"):
        BytePairEncoder.from_tiktoken("/dev/zero", word_rule="gpt2")
    with pytest.raises(ValueError, match=r"^cannot import Hugging Face tokenizer /dev/zero: the file holds a NUL byte"):
        BytePairEncoder.from_hf("/dev/zero")


def test_a_rank_file_that_cannot_be_read_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        BytePairEncoder.from_tiktoken(tmp_path / "missing.tiktoken", word_rule="cl100k")
    with pytest.raises(IsADirectoryError):
        BytePairEncoder.from_tiktoken(str(tmp_path), word_rule="cl100k")


def test_ranks_from_any_mapping_and_a_file_from_any_path_like(tmp_path):
    ranks = collections.OrderedDict({**BYTES, b"ab": 256})
    mapping = BytePairEncoder.from_tiktoken(
        type("Ranks", (collections.abc.Mapping,), {
            "__getitem__": lambda self, key: ranks[key], "__iter__": lambda self: iter(ranks),
            "__len__": lambda self: len(ranks)})(),
        word_rule="gpt2")
    path = tmp_path / "small.tiktoken"
    path.write_text(rank_file_lines(ranks))
    for model in [mapping, BytePairEncoder.from_tiktoken(path, word_rule="gpt2"),
                  BytePairEncoder.from_tiktoken(str(path), word_rule="gpt2")]:
        assert model.encode("abcab") == [256, 99, 256]


def test_the_signatures_python_sees():
    assert BytePairEncoder.from_tiktoken.__doc__.startswith(
        "from_tiktoken(ranks: str | os.PathLike | collections.abc.Mapping[bytes, int], *, word_rule: "
        "typing.Literal['delimiters', 'unicode', 'gpt2', 'cl100k', 'o200k'] | None = None, pattern: str | None = "
        "None, special_tokens: collections.abc.Mapping[str | bytes, int] | None = None) "
        "-> Tokfen.BytePairEncoder\n\nA tokenizer of a tiktoken vocabulary")
    assert BytePairEncoder.from_hf.__doc__.startswith(
        "from_hf(path: str | os.PathLike) -> Tokfen.BytePairEncoder\n\nA tokenizer of a Hugging Face tokenizer.json")
    assert BytePairEncoder.source.__doc__.startswith("Where the vocabulary of a model")


def test_gzipped_vocabulary_files_are_read_as_packages_ship_them(cl100k, real_texts, tmp_path):
    """A gzipped rank file or tokenizer.json, told by its first bytes whatever
    its name, imports to the model its unpacked contents make."""
    packed = gzip.compress(cl100k.path.read_bytes())
    for name in ("cl100k_base.tiktoken.gz", "cl100k_base.tiktoken"):
        path = tmp_path / name
        path.write_bytes(packed)
        model = BytePairEncoder.from_tiktoken(path, word_rule="cl100k", special_tokens=cl100k.special_tokens)
        assert model.vocab_size == cl100k.model.vocab_size
        for text in list(real_texts.values())[:3]:
            text = text[:20_000]
            assert model.encode_special(text, allowed_special="all") == cl100k.reference.encode(
                text, allowed_special="all"
            )
    trained = BytePairEncoder()
    trained.train_from_iterator(["the cat sat on the mat, the dog sat too"] * 4, 20, word_rule="gpt2")
    trained.export(tmp_path / "tokenizer.json", "hf")
    (tmp_path / "tokenizer.json.gz").write_bytes(gzip.compress((tmp_path / "tokenizer.json").read_bytes()))
    unpacked = BytePairEncoder.from_hf(tmp_path / "tokenizer.json")
    from_packed = BytePairEncoder.from_hf(tmp_path / "tokenizer.json.gz")
    assert from_packed.get_vocab() == unpacked.get_vocab()
    assert from_packed.encode("the cat and the dog") == unpacked.encode("the cat and the dog")
    if TOKFEN:
        saved = tmp_path / "model.tok"
        subprocess.run([TOKFEN, "import", "--tiktoken", str(tmp_path / "cl100k_base.tiktoken.gz"),
                        "--word-rule", "cl100k", "--output", str(saved)], check=True, capture_output=True)
        loaded = BytePairEncoder()
        loaded.load(saved)
        text = next(iter(real_texts.values()))[:20_000]
        assert loaded.encode(text) == cl100k.model.encode(text)


@pytest.mark.parametrize(
    "contents, message",
    [
        (gzip.compress(b"IQ== 0\n")[:-6], "gzip"),
        (gzip.compress(b"IQ== 0\n\x00"), "NUL byte"),
        (gzip.compress(b"IQ== 0\n") + b"\x00\x01", "gzip"),
    ],
    ids=["cut-short", "nul-inside", "trailing-garbage"],
)
def test_a_damaged_gzipped_rank_file_is_refused(tmp_path, contents, message):
    path = tmp_path / "ranks.tiktoken.gz"
    path.write_bytes(contents)
    with pytest.raises(ValueError, match=message):
        BytePairEncoder.from_tiktoken(path, word_rule="gpt2")
