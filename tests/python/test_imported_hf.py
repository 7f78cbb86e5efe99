"""Vocabularies imported from Hugging Face tokenizer.json files (from_hf):
files that `tokenizers`' own trainer writes, in the shapes byte-level BPE
takes (GPT-2's ByteLevel pre-tokenizer with and without add_prefix_space,
Llama-3's Split then ByteLevel, ByteLevel alone without its regex,
ignore_merges, added tokens, merges written either way), against
tokenizers.Tokenizer.from_file(path).encode(text, add_special_tokens=False)
over real and random text; decoding, the vocabulary, saving and pickling;
and the files that are refused, each naming the part Tokfen cannot
reproduce."""

import copy
import json
import pickle
import random
import re

import pytest

from Tokfen import BytePairEncoder
import sample_texts

tokenizers = pytest.importorskip("tokenizers")
from tokenizers import Regex, Tokenizer, decoders, models, normalizers, pre_tokenizers, processors, trainers  # noqa: E402

LLAMA3_PATTERN = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|"
                  r"\s*[\r\n]+|\s+(?!\S)|\s+")
O200K_PATTERN = "|".join([
    r"[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?",
    r"[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?",
    r"\p{N}{1,3}",
    r" ?[^\s\p{L}\p{N}]+[\r\n/]*",
    r"\s*[\r\n]+",
    r"\s+(?!\S)",
    r"\s+",
])
MERGES = 400
# The trainer's special token takes id 0, before the byte alphabet; the
# tokens added after training take the ids after the vocabulary's.
TRAINED_SPECIAL = "<|endoftext|>"
ADDED_SPECIAL = "<|eot_id|>"
ADDED_ORDINARY = "<tool_call>"
ADDED_TOKENS = [TRAINED_SPECIAL, ADDED_SPECIAL, ADDED_ORDINARY]


def split_then_byte_level(pattern, add_prefix_space=False):
    return pre_tokenizers.Sequence([
        pre_tokenizers.Split(Regex(pattern), behavior="isolated"),
        pre_tokenizers.ByteLevel(add_prefix_space=add_prefix_space, use_regex=False),
    ])


# The shapes of tokenizer.json Tokfen reads: the pre-tokenizer, how the
# file is edited after training, and the post-processor (never applied).
VARIANTS = {
    "gpt2": dict(pre_tokenizer=lambda: pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=True),
                 post_processor=lambda: processors.ByteLevel(trim_offsets=True)),
    "gpt2 merges as strings": dict(
        pre_tokenizer=lambda: pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=True),
        edit=lambda data: data["model"].update(merges=[" ".join(pair) for pair in data["model"]["merges"]])),
    "gpt2 add_prefix_space": dict(
        pre_tokenizer=lambda: pre_tokenizers.ByteLevel(add_prefix_space=True, use_regex=True)),
    "llama3": dict(pre_tokenizer=lambda: split_then_byte_level(LLAMA3_PATTERN),
                   post_processor=lambda: processors.TemplateProcessing(
                       single=f"{ADDED_SPECIAL} $A", pair=f"{ADDED_SPECIAL} $A $B",
                       special_tokens=[(ADDED_SPECIAL, 0)])),
    "llama3 ignore_merges": dict(pre_tokenizer=lambda: split_then_byte_level(LLAMA3_PATTERN),
                                 edit=lambda data: with_whole_word_tokens(data, ignore_merges=True)),
    "o200k split": dict(pre_tokenizer=lambda: split_then_byte_level(O200K_PATTERN)),
    "byte level without regex": dict(
        pre_tokenizer=lambda: pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)),
    "byte level without regex, add_prefix_space": dict(
        pre_tokenizer=lambda: pre_tokenizers.ByteLevel(add_prefix_space=True, use_regex=False)),
}


def byte_level_characters():
    """The character ByteLevel stands each byte for (GPT-2's mapping)."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0xFF + 1))
    characters = {b: chr(b) for b in printable}
    extra = 0
    for b in range(256):
        if b not in characters:
            characters[b] = chr(256 + extra)
            extra += 1
    return characters


def byte_level(text):
    characters = byte_level_characters()
    return "".join(characters[b] for b in text.encode())


# Words the trained merges do not build whole, added to a vocabulary without
# merges (as Llama-3's vocabulary has such tokens): with ignore_merges a piece
# that is one of them is that token; without, the merges encode it.
WHOLE_WORDS = [" CamelCase", "CamelCase", " mIxEd", "straße", " Привет", "日本語", " tokenizer", "Tokfen"]


def with_whole_word_tokens(data, ignore_merges):
    """Adds WHOLE_WORDS to the vocabulary, the added tokens that are not in it
    numbered after them (as tokenizers would number them anyway)."""
    vocabulary = data["model"]["vocab"]
    next_id = max(vocabulary.values()) + 1
    for word in WHOLE_WORDS:
        if byte_level(word) not in vocabulary:
            vocabulary[byte_level(word)] = next_id
            next_id += 1
    for added in data["added_tokens"]:
        if added["content"] not in vocabulary:
            added["id"] = next_id
            next_id += 1
    data["model"]["ignore_merges"] = ignore_merges


def training_texts():
    texts = sample_texts.stdlib_sources(120_000).splitlines()
    for language in ["ru", "zh_CN", "ar", "hi", "el"]:
        texts += sample_texts.catalog_text(language, 15_000).splitlines()
    return texts


def trained_tokenizer(pre_tokenizer, post_processor=None):
    tokenizer = Tokenizer(models.BPE())
    tokenizer.pre_tokenizer = pre_tokenizer
    tokenizer.decoder = decoders.ByteLevel()
    trainer = trainers.BpeTrainer(vocab_size=257 + MERGES, initial_alphabet=pre_tokenizers.ByteLevel.alphabet(),
                                  special_tokens=[TRAINED_SPECIAL], show_progress=False)
    tokenizer.train_from_iterator(training_texts(), trainer)
    tokenizer.add_special_tokens([ADDED_SPECIAL])
    tokenizer.add_tokens([ADDED_ORDINARY])
    if post_processor is not None:
        tokenizer.post_processor = post_processor
    return tokenizer


def write_tokenizer_json(tokenizer, path, edit=None):
    """Writes the tokenizer's JSON to `path`, its data edited by `edit`."""
    data = json.loads(tokenizer.to_str())
    if edit is not None:
        edit(data)
    path.write_text(json.dumps(data, ensure_ascii=False))
    return path


class Imported:
    """One tokenizer.json both ways: tokenizers' Tokenizer and Tokfen's import."""

    def __init__(self, path):
        self.path = path
        self.reference = Tokenizer.from_file(str(path))
        self.model = BytePairEncoder.from_hf(path)

    def expected(self, text):
        return self.reference.encode(text, add_special_tokens=False).ids


@pytest.fixture(scope="module", params=list(VARIANTS))
def imported(request, tmp_path_factory):
    variant = VARIANTS[request.param]
    tokenizer = trained_tokenizer(variant["pre_tokenizer"](), variant.get("post_processor", lambda: None)())
    path = tmp_path_factory.mktemp("hf") / "tokenizer.json"
    return Imported(write_tokenizer_json(tokenizer, path, variant.get("edit")))


@pytest.fixture(scope="module")
def gpt2_tokenizer():
    """A trained tokenizer to build refused variants from."""
    return json.loads(trained_tokenizer(pre_tokenizers.ByteLevel(add_prefix_space=False)).to_str())


@pytest.fixture(scope="module")
def real_texts():
    texts = {"python sources": sample_texts.stdlib_sources(300_000)[120_000:]}
    texts.update(sample_texts.catalog_texts(30_000))
    return texts


def assert_same_ids(got, expected, imported, label=""):
    got, expected = list(got), list(expected)
    if got == expected:
        return
    at = next((k for k, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
    start = max(0, at - 3)

    def shown(ids):
        return [(i, imported.model.id_to_token(i)) for i in ids[start:at + 4]]

    pytest.fail(f"{label}: ids differ from index {at} of {len(expected)} (tokenizers) / {len(got)} (Tokfen)\n"
                f"  tokenizers: {shown(expected)}\n  Tokfen:     {shown(got)}")


def test_real_text_encodes_to_tokenizers_ids(imported, real_texts):
    for label, text in real_texts.items():
        assert_same_ids(imported.model.encode(text), imported.expected(text), imported, label)


@pytest.mark.parametrize("seed", range(6))
def test_random_text_encodes_to_tokenizers_ids_in_every_call(imported, seed):
    # Of characters whose classes every engine's tables agree on: tokenizers'
    # Oniguruma is not the engine Tokfen runs the patterns with.
    rng = random.Random(seed)
    texts = [sample_texts.random_text(rng, rng.randint(0, 300), any_code_point=False) for _ in range(30)]
    expected = [imported.expected(text) for text in texts]
    model = imported.model
    for text, ids in zip(texts, expected):
        assert_same_ids(model.encode(text), ids, imported, repr(text))
        assert model.encode_bytes(text.encode()) == ids
        assert model.encode_to_numpy(text).tolist() == ids
    assert model.encode_batch(texts, threads=2) == expected


def test_added_tokens_are_special_tokens_that_encode_special_matches(imported):
    vocabulary = imported.reference.get_vocab(with_added_tokens=True)
    assert imported.model.special_tokens == {token.encode(): vocabulary[token] for token in ADDED_TOKENS}
    rng = random.Random(7)
    for _ in range(10):
        parts = [sample_texts.random_text(rng, rng.randint(0, 30), any_code_point=False) for _ in range(6)]
        text = "".join(part + rng.choice(ADDED_TOKENS) for part in parts)
        expected = imported.expected(text)
        assert_same_ids(imported.model.encode_special(text, allowed_special="all"), expected, imported, repr(text))
        assert imported.model.encode_batch([text], 2, allowed_special="all") == [expected]


def test_the_vocabulary_keeps_the_files_ids(imported):
    to_byte = {character: b for b, character in byte_level_characters().items()}
    expected = {bytes(to_byte[c] for c in token): id
                for token, id in imported.reference.get_vocab(with_added_tokens=False).items()
                if token not in ADDED_TOKENS}
    expected.update({token.encode(): imported.reference.token_to_id(token) for token in ADDED_TOKENS})
    assert imported.model.get_vocab() == expected
    assert imported.model.vocab_size == max(expected.values()) + 1
    for token, id in list(expected.items())[:50]:
        assert imported.model.token_to_id(token) == id
        assert imported.model.id_to_token(id) == token


def test_ignore_merges_takes_a_piece_that_is_a_token_whole(tmp_path):
    tokenizer = trained_tokenizer(split_then_byte_level(LLAMA3_PATTERN))
    text = " ".join(WHOLE_WORDS * 3) + " CamelCase's mIxEd\nTokfen日本語"
    encodings = {}
    for ignore_merges in [True, False]:
        path = write_tokenizer_json(tokenizer, tmp_path / f"{ignore_merges}.json",
                                    lambda data: with_whole_word_tokens(data, ignore_merges))
        imported = Imported(path)
        encodings[ignore_merges] = imported.expected(text)
        assert_same_ids(imported.model.encode(text), encodings[ignore_merges], imported, f"ignore_merges={ignore_merges}")
    assert encodings[True] != encodings[False]


# Vocabularies without merges, and tokens past the bytes that no merge
# makes: taken with their ids, and a piece is such a token only with
# ignore_merges.
@pytest.mark.parametrize("extra, ignore_merges", [
    pytest.param(["<unk>"], False, id="one more token"),
    pytest.param(["abc", "\u0120abd"], False, id="tokens no merge makes"),
    pytest.param(["abc", "\u0120abd"], True, id="ignore_merges"),
])
def test_a_vocabulary_without_merges_encodes_as_tokenizers_does(tmp_path, extra, ignore_merges):
    characters = byte_level_characters()
    vocabulary = {characters[b]: b for b in range(256)}
    vocabulary.update({token: 256 + k for k, token in enumerate(extra)})
    tokenizer = Tokenizer(models.BPE(vocab=vocabulary, merges=[], ignore_merges=ignore_merges))
    tokenizer.pre_tokenizer = pre_tokenizers.ByteLevel(add_prefix_space=False)
    tokenizer.decoder = decoders.ByteLevel()
    path = tmp_path / "tokenizer.json"
    tokenizer.save(str(path))
    model = BytePairEncoder.from_hf(path)
    assert model.vocab_size == 256 + len(extra)
    for text in ["abc abd", "<unk> abc", "abcabc abd", ""]:
        expected = tokenizer.encode(text, add_special_tokens=False).ids
        assert model.encode(text) == expected, text
        assert model.encode_batch([text]) == [expected], text
    if ignore_merges:
        assert model.encode("abc abd") == [256, 257]


def test_decoding_gives_back_the_bytes_of_the_tokens(imported, real_texts):
    text = real_texts["python sources"][:20_000] + ADDED_SPECIAL + real_texts.get("ja", "日本語")[:10_000]
    ids = imported.expected(text)
    decoded = imported.reference.decode(ids, skip_special_tokens=False)
    assert imported.model.decode_bytes(ids) == decoded.encode()
    assert bytes(imported.model.decode(ids)) == decoded.encode()
    # The text itself, but for the space add_prefix_space puts before each
    # stretch between added tokens.
    assert decoded.replace(" ", "") == text.replace(" ", "")


def test_saved_loaded_pickled_and_copied_models_encode_the_same(imported, tmp_path, real_texts):
    text = real_texts["python sources"][:20_000] + TRAINED_SPECIAL + real_texts.get("ru", "мир")[:10_000]
    expected = imported.expected(text)
    imported.model.save(tmp_path / "imported.tok")
    loaded = BytePairEncoder()
    loaded.load(tmp_path / "imported.tok")
    for model in [loaded, pickle.loads(pickle.dumps(imported.model)), copy.copy(imported.model)]:
        assert model.encode_special(text, allowed_special="all") == expected
        assert model.source == imported.model.source
        assert model.get_vocab() == imported.model.get_vocab()


def test_the_source_names_the_file_and_training_is_refused(imported, tmp_path):
    assert "tokenizer.json" in imported.model.source
    model = pickle.loads(pickle.dumps(imported.model))
    before = (model.get_vocab(), model.encode("some text"))
    corpus = tmp_path / "corpus.txt"
    corpus.write_text("some text to learn from\n" * 20)
    for train in [lambda: model.train(str(corpus), 10, False),
                  lambda: model.train_from_iterator(["some text"] * 10, 10),
                  lambda: model.train_from_counts([("some", 3)], 10)]:
        with pytest.raises(ValueError):
            train()
    assert (model.get_vocab(), model.encode("some text")) == before


def edited(tokenizer, **parts):
    """A copy of a tokenizer.json's data with parts replaced; a part given as
    a callable edits the copy's part in place."""
    data = copy.deepcopy(tokenizer)
    for name, value in parts.items():
        if callable(value):
            value(data[name])
        else:
            data[name] = value
    return data


def json_of(component):
    """The JSON a component of tokenizers writes (a model, a pre-tokenizer,
    a normalizer), taken from a tokenizer holding it."""
    if isinstance(component, models.Model):
        return json.loads(Tokenizer(component).to_str())["model"]
    tokenizer = Tokenizer(models.BPE())
    if isinstance(component, normalizers.Normalizer):
        tokenizer.normalizer = component
        return json.loads(tokenizer.to_str())["normalizer"]
    tokenizer.pre_tokenizer = component
    return json.loads(tokenizer.to_str())["pre_tokenizer"]


# Files Tokfen cannot reproduce, each with the word its message must hold to
# name the part.
REFUSED = {
    "WordPiece model": (lambda t: edited(t, model=json_of(models.WordPiece({"[UNK]": 0, "a": 1}, unk_token="[UNK]"))),
                        "WordPiece"),
    "Unigram model": (lambda t: edited(t, model=json_of(models.Unigram([("[UNK]", 0.0), ("a", -1.0)], 0))),
                      "Unigram"),
    "WordLevel model": (lambda t: edited(t, model=json_of(models.WordLevel({"[UNK]": 0, "a": 1}, unk_token="[UNK]"))),
                        "WordLevel"),
    "Metaspace": (lambda t: edited(t, pre_tokenizer=json_of(pre_tokenizers.Metaspace())), "Metaspace"),
    "Digits": (lambda t: edited(t, pre_tokenizer=json_of(pre_tokenizers.Digits())), "Digits"),
    "Whitespace": (lambda t: edited(t, pre_tokenizer=json_of(pre_tokenizers.Whitespace())), "Whitespace"),
    "BertPreTokenizer": (lambda t: edited(t, pre_tokenizer=json_of(pre_tokenizers.BertPreTokenizer())),
                         "BertPreTokenizer"),
    "Digits before ByteLevel": (lambda t: edited(t, pre_tokenizer=json_of(pre_tokenizers.Sequence([
        pre_tokenizers.Digits(individual_digits=True),
        pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)]))), "Digits"),
    "no pre-tokenizer": (lambda t: edited(t, pre_tokenizer=None), "pre.?tokenizer"),
    "Split removing its matches": (lambda t: edited(t, pre_tokenizer=json_of(pre_tokenizers.Sequence([
        pre_tokenizers.Split(Regex(r"\s+"), behavior="removed"),
        pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)]))),
        "Removed|behavior"),
    "Split inverted": (lambda t: edited(t, pre_tokenizer=json_of(pre_tokenizers.Sequence([
        pre_tokenizers.Split(Regex(r"\w+"), behavior="isolated", invert=True),
        pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)]))), "invert"),
    "NFC": (lambda t: edited(t, normalizer=json_of(normalizers.NFC())), "NFC"),
    "NFKC": (lambda t: edited(t, normalizer=json_of(normalizers.NFKC())), "NFKC"),
    "NFD": (lambda t: edited(t, normalizer=json_of(normalizers.NFD())), "NFD"),
    "Lowercase": (lambda t: edited(t, normalizer=json_of(normalizers.Lowercase())), "Lowercase"),
    "Lowercase in a Sequence": (lambda t: edited(t, normalizer=json_of(normalizers.Sequence([
        normalizers.NFC(), normalizers.Lowercase()]))), "NFC|Lowercase"),
    "Replace": (lambda t: edited(t, normalizer=json_of(normalizers.Replace(" ", "_"))), "Replace"),
    "BPE dropout": (lambda t: edited(t, model=lambda model: model.update(dropout=0.1)), "dropout"),
    "BPE continuing_subword_prefix": (lambda t: edited(t, model=lambda model: model.update(
        continuing_subword_prefix="##")), "continuing_subword_prefix"),
    "BPE end_of_word_suffix": (lambda t: edited(t, model=lambda model: model.update(end_of_word_suffix="</w>")),
                               "end_of_word_suffix"),
    "merge of a token not in the vocabulary": (lambda t: edited(t, model=lambda model: model["merges"].append(
        ["Ġzzzzqq", "xxyy"])), "merge"),
}


@pytest.mark.parametrize("name", list(REFUSED))
def test_files_that_are_refused_name_the_part(gpt2_tokenizer, tmp_path, name):
    make, part = REFUSED[name]
    path = tmp_path / "tokenizer.json"
    path.write_text(json.dumps(make(gpt2_tokenizer)))
    with pytest.raises(ValueError, match="^cannot import .*tokenizer.json: ") as refusal:
        BytePairEncoder.from_hf(path)
    assert refusal.match(f"(?i){part}")


@pytest.mark.parametrize("contents", ["", "{", "[]", '{"model": null}', '{"model": {"type": "BPE"}}', "not json"])
def test_files_that_are_no_tokenizer_json_are_refused(tmp_path, contents):
    path = tmp_path / "tokenizer.json"
    path.write_text(contents)
    with pytest.raises(ValueError, match="^cannot import .*tokenizer.json: "):
        BytePairEncoder.from_hf(path)


def test_a_file_that_cannot_be_read_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        BytePairEncoder.from_hf(tmp_path / "missing.json")
    with pytest.raises(IsADirectoryError):
        BytePairEncoder.from_hf(tmp_path)
    with pytest.raises(TypeError):
        BytePairEncoder.from_hf(b"tokenizer.json")


def added_token_with(**flags):
    def edit(added_tokens):
        added_tokens[-1].update(flags)

    return edit


# Files whose encoding differs from one without the part in ways Tokfen's
# model may not hold: each must be refused (naming the part) or give
# tokenizers' ids, never other ids.
REFUSED_OR_EXACT = {
    "added token lstrip": (lambda t: edited(t, added_tokens=added_token_with(lstrip=True)), "lstrip"),
    "added token rstrip": (lambda t: edited(t, added_tokens=added_token_with(rstrip=True)), "rstrip"),
    "added token single_word": (lambda t: edited(t, added_tokens=added_token_with(single_word=True)),
                                "single_word"),
    "Split then ByteLevel add_prefix_space": (
        lambda t: edited(t, pre_tokenizer=json_of(split_then_byte_level(LLAMA3_PATTERN, add_prefix_space=True))),
        "add_prefix_space"),
    "Split by a string": (lambda t: edited(t, pre_tokenizer=json_of(pre_tokenizers.Sequence([
        pre_tokenizers.Split(" ", behavior="isolated"),
        pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False)]))), "Split"),
    "BPE byte_fallback": (lambda t: edited(t, model=lambda model: model.update(byte_fallback=True)),
                          "byte_fallback"),
}


@pytest.mark.parametrize("name", list(REFUSED_OR_EXACT))
def test_files_with_parts_tokfen_may_not_hold_are_refused_or_exact(gpt2_tokenizer, tmp_path, name):
    make, part = REFUSED_OR_EXACT[name]
    path = tmp_path / "tokenizer.json"
    next_id = max(token["id"] for token in gpt2_tokenizer["added_tokens"]) + 1
    gpt2_tokenizer = edited(gpt2_tokenizer, added_tokens=lambda tokens: tokens.append(
        {"id": next_id, "content": "<mask>", "single_word": False, "lstrip": False, "rstrip": False,
         "normalized": False, "special": True}))
    path.write_text(json.dumps(make(gpt2_tokenizer)))
    try:
        model = BytePairEncoder.from_hf(path)
    except ValueError as refusal:
        assert str(refusal).startswith("cannot import "), str(refusal)
        assert re.search(f"(?i){part}", str(refusal)), str(refusal)
        return
    reference = Tokenizer.from_file(str(path))
    rng = random.Random(3)
    for _ in range(20):
        parts = [sample_texts.random_text(rng, rng.randint(0, 12), any_code_point=False) for _ in range(4)]
        text = "".join(part + rng.choice(["<mask>", " <mask> ", "a<mask>b", "\n<mask>\n"]) for part in parts)
        expected = reference.encode(text, add_special_tokens=False).ids
        assert model.encode_special(text, allowed_special="all") == expected, repr(text)
