"""Hugging Face folders both ways: save_pretrained writes a folder that
transformers' AutoTokenizer and PreTrainedTokenizerFast load with no network,
giving Tokfen's ids and knowing the special tokens and their parts; from_hf
reads such a folder, and a snapshot in the hub cache by repository id; what
cannot be written exactly writes nothing."""

import json
import os
import shutil
import socket
import subprocess
import sys

import pytest

from Tokfen import BytePairEncoder
from model_files import model_bytes
import sample_texts

transformers = pytest.importorskip("transformers")

TOKFEN = shutil.which("tokfen", path=os.path.dirname(sys.executable)) or shutil.which("tokfen")

SPECIAL = ["<|endoftext|>", "<|pad|>", "<s>", "<|end of 日本|>"]
TEXTS = ["Hello, world! 12345 naïve café 日本語 🎉\r\n\n  x", "<s>start<|pad|><|pad|> and <|endoftext|>end", "",
         " leading space", sample_texts.stdlib_sources(3000)]


@pytest.fixture(autouse=True)
def offline(monkeypatch):
    """Nothing may open a connection; the hub is told it is offline too."""
    def refuse(*args, **kwargs):
        raise AssertionError("a network connection was attempted")
    monkeypatch.setattr(socket, "socket", refuse)
    monkeypatch.setattr(socket, "create_connection", refuse)
    monkeypatch.setenv("HF_HUB_OFFLINE", "1")


@pytest.fixture(scope="module")
def model():
    encoder = BytePairEncoder()
    encoder.train_from_iterator([sample_texts.stdlib_sources(30_000)], 200, word_rule="gpt2", special_tokens=SPECIAL)
    return encoder


def ids_of(model, text):
    return model.encode_special(text, allowed_special="all")


@pytest.mark.parametrize("loader", [transformers.AutoTokenizer, transformers.PreTrainedTokenizerFast])
def test_transformers_loads_the_folder_with_tokfens_ids(model, tmp_path, loader):
    model.save_pretrained(tmp_path / "folder", bos_token="<s>", pad_token="<|pad|>")
    loaded = loader.from_pretrained(tmp_path / "folder")
    assert isinstance(loaded, transformers.PreTrainedTokenizerFast)
    for text in TEXTS:
        # No template adds tokens: add_special_tokens changes nothing.
        assert loaded.encode(text) == loaded.encode(text, add_special_tokens=False) == ids_of(model, text)
        assert loaded.decode(ids_of(model, text)) == text
    ids = model.special_tokens
    assert (loaded.eos_token, loaded.eos_token_id) == ("<|endoftext|>", ids[b"<|endoftext|>"])
    assert (loaded.bos_token, loaded.bos_token_id) == ("<s>", ids[b"<s>"])
    assert (loaded.pad_token, loaded.pad_token_id) == ("<|pad|>", ids[b"<|pad|>"])
    assert loaded.unk_token is None
    assert {token: loaded.convert_tokens_to_ids(token) for token in SPECIAL} == \
        {token.decode(): id for token, id in ids.items()}
    assert {"<|endoftext|>", "<s>", "<|pad|>"} <= set(loaded.all_special_tokens)
    assert len(loaded) == model.vocab_size
    batch = loaded(["ab", "abc abc"], padding=True)
    assert batch["input_ids"][0][-1] == ids[b"<|pad|>"]


def test_the_folder_reads_back_and_roles_default_as_documented(model, tmp_path):
    model.save_pretrained(tmp_path / "default")
    config = json.loads((tmp_path / "default" / "tokenizer_config.json").read_text())
    assert config["tokenizer_class"] == "PreTrainedTokenizerFast"
    assert (config["eos_token"], config["bos_token"], config["pad_token"]) == ("<|endoftext|>", None, None)
    assert json.loads((tmp_path / "default" / "special_tokens_map.json").read_text()) == {"eos_token": "<|endoftext|>"}
    assert sorted(int(id) for id in config["added_tokens_decoder"]) == sorted(model.special_tokens.values())

    back = BytePairEncoder.from_hf(tmp_path / "default")
    assert back.special_tokens == model.special_tokens
    assert back.source.endswith("tokenizer.json")
    for text in TEXTS:
        assert ids_of(back, text) == ids_of(model, text)

    if TOKFEN:
        subprocess.run([TOKFEN, "import", "--hf", tmp_path / "default", "--output", tmp_path / "m.tok"], check=True)
        saved = BytePairEncoder()
        saved.load(tmp_path / "m.tok")
        assert ids_of(saved, TEXTS[1]) == ids_of(model, TEXTS[1])

    model.save_pretrained(str(tmp_path / "default"), eos_token=None, unk_token="<|end of 日本|>")
    assert json.loads((tmp_path / "default" / "special_tokens_map.json").read_text()) == {"unk_token": "<|end of 日本|>"}
    plain = BytePairEncoder()
    plain.save_pretrained(tmp_path / "plain")
    assert json.loads((tmp_path / "plain" / "special_tokens_map.json").read_text()) == {}


@pytest.mark.parametrize("arguments, error, match", [
    ({"pad_token": "<pad>"}, ValueError, "^pad_token '<pad>' is no special token of the model"),
    ({"eos_token": "a"}, ValueError, "^eos_token 'a' is no special token"),
    ({"bos_token": b"<s>"}, TypeError, None),
    ({"eos_token": 1}, TypeError, "eos_token must be a str or None"),
])
def test_bad_roles_write_nothing(model, tmp_path, arguments, error, match):
    with pytest.raises(error, match=match):
        model.save_pretrained(tmp_path / "folder", **arguments)
    assert not (tmp_path / "folder").exists()


def test_a_model_the_format_cannot_hold_writes_nothing(tmp_path):
    a, b, c = ord("a"), ord("b"), ord("c")
    (tmp_path / "crafted.tok").write_bytes(model_bytes(rules=[(a, b), (256, c), (b, c), (a, 258)]))
    crafted = BytePairEncoder()
    crafted.load(tmp_path / "crafted.tok")
    with pytest.raises(ValueError, match="^cannot export to hf: "):
        crafted.save_pretrained(tmp_path / "folder")
    assert not (tmp_path / "folder").exists()
    (tmp_path / "file").write_bytes(b"")
    with pytest.raises(FileExistsError):
        BytePairEncoder().save_pretrained(tmp_path / "file")
    with pytest.raises(FileNotFoundError):
        BytePairEncoder().save_pretrained(tmp_path / "no" / "parent")


def test_from_hf_finds_a_snapshot_in_the_hub_cache(model, tmp_path, monkeypatch):
    hub = tmp_path / "hub"
    repository = hub / "models--someone--tiny"
    (repository / "snapshots").mkdir(parents=True)
    model.save_pretrained(repository / "snapshots" / "0123abc")
    (repository / "refs").mkdir()
    (repository / "refs" / "main").write_text("0123abc")
    for variables in ({"HF_HUB_CACHE": str(hub)}, {"HF_HOME": str(tmp_path)}):
        for name in ("HF_HUB_CACHE", "HUGGINGFACE_HUB_CACHE", "HF_HOME"):
            monkeypatch.delenv(name, raising=False)
        for name, value in variables.items():
            monkeypatch.setenv(name, value)
        found = BytePairEncoder.from_hf("someone/tiny")
        assert found.source == f"Hugging Face tokenizer {repository / 'snapshots' / '0123abc' / 'tokenizer.json'}"
        assert ids_of(found, TEXTS[1]) == ids_of(model, TEXTS[1])

    with pytest.raises(FileNotFoundError, match=r"no snapshot of the repository someone/other in the Hugging Face "
                                                r"cache \(looked for .*models--someone--other.refs.main\)"):
        BytePairEncoder.from_hf("someone/other")
    (tmp_path / "empty").mkdir()
    with pytest.raises(IsADirectoryError):
        BytePairEncoder.from_hf(tmp_path / "empty")
