"""Saving, loading, pickling and inspecting a trained tokenizer."""

import copy
import os
import pathlib
import pickle
import pytest

import Tokfen
from Tokfen import BytePairEncoder
from model_files import model_bytes

TEXT = (
    "the quick brown fox jumps over the lazy dog; the dog sleeps, the fox runs. "
    "ünïcödé wörds, 日本語 and numbers 12345 12345 "
) * 20
PROBES = ["the fox", "", "ünïcödé 日本語", "unseen words entirely", TEXT[:300]]


def trained_on(corpus, text=TEXT, cycles=60, encoder=None):
    encoder = encoder or BytePairEncoder()
    encoder.train(corpus(text), cycles, False)
    return encoder


def same_behaviour(a, b):
    assert a.merges == b.merges
    assert a.vocab_size == b.vocab_size
    for probe in PROBES:
        assert a.encode(probe) == b.encode(probe)
    every_id = list(range(-2, a.vocab_size + 2))
    assert a.decode(every_id) == b.decode(every_id)


def test_properties_describe_the_rules(encoder, corpus):
    assert encoder.merges == []
    assert encoder.vocab_size == 256
    trained_on(corpus, "th th th the", 2, encoder)
    assert encoder.merges == [(116, 104), (32, 256)]
    assert encoder.vocab_size == 258
    with pytest.raises(AttributeError):
        encoder.merges = []
    with pytest.raises(AttributeError):
        encoder.vocab_size = 3


@pytest.mark.parametrize("cycles", [0, 1, 60, 2000])
@pytest.mark.parametrize("as_path", [str, pathlib.Path])
def test_save_then_load_gives_the_same_tokenizer(corpus, tmp_path, cycles, as_path):
    saved = trained_on(corpus, cycles=cycles)
    saved.save(as_path(tmp_path / "model.tok"))
    loaded = trained_on(corpus, "other words here", 3)  # rules to be replaced
    loaded.load(as_path(tmp_path / "model.tok"))
    same_behaviour(loaded, saved)
    assert [name for name in os.listdir(tmp_path) if "model" in name] == ["model.tok"]


def test_training_continues_after_load_as_on_the_saved_instance(corpus, tmp_path):
    saved = trained_on(corpus, cycles=40)
    saved.save(tmp_path / "model.tok")
    loaded = BytePairEncoder()
    loaded.load(tmp_path / "model.tok")
    more = corpus("lazy foxes and lazier dogs " * 30 + TEXT[:200])
    saved.train(more, 50, False)
    loaded.train(more, 50, False)
    same_behaviour(loaded, saved)


class Named(BytePairEncoder):
    pass


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("cls", [BytePairEncoder, Named])
def test_pickle_round_trips_with_every_protocol(corpus, protocol, cls):
    original = trained_on(corpus, encoder=cls())
    restored = pickle.loads(pickle.dumps(original, protocol=protocol))
    assert type(restored) is cls
    same_behaviour(restored, original)


@pytest.mark.parametrize("make_copy", [copy.copy, copy.deepcopy])
def test_copies_are_equal_and_independent(corpus, make_copy):
    original = trained_on(corpus, encoder=Named())
    duplicate = make_copy(original)
    assert type(duplicate) is Named
    same_behaviour(duplicate, original)
    duplicate.train(corpus("zebra zebra zebra"), 5, False)
    assert len(duplicate.merges) > len(original.merges)


@pytest.mark.parametrize(
    "make_copy",
    [copy.copy, copy.deepcopy] + [lambda o, p=p: pickle.loads(pickle.dumps(o, p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)],
)
def test_copies_of_a_subclass_keep_its_own_attributes(corpus, make_copy):
    original = trained_on(corpus, encoder=Named())
    original.label = "tokenizer of the corpus"
    original.extra = {"nested": [1, 2]}
    duplicate = make_copy(original)
    assert type(duplicate) is Named
    assert vars(duplicate) == {"label": "tokenizer of the corpus", "extra": {"nested": [1, 2]}}
    same_behaviour(duplicate, original)
    # An instance without attributes pickles as before: its state is the model.
    assert pickle.loads(pickle.dumps(Named())).__getstate__() == model_bytes()


def test_setstate_is_only_for_an_instance_being_restored(corpus):
    encoder = trained_on(corpus)
    before = encoder.merges
    with pytest.raises(TypeError, match="already constructed .*load"):
        encoder.__setstate__(BytePairEncoder().__getstate__())
    assert encoder.merges == before
    blank = BytePairEncoder.__new__(BytePairEncoder)
    with pytest.raises(TypeError, match="takes the bytes __getstate__ returns, not str"):
        blank.__setstate__("not bytes")
    blank.__setstate__(encoder.__getstate__())
    same_behaviour(blank, encoder)


def test_state_is_the_saved_file_deterministic_and_compact(corpus, tmp_path):
    first = trained_on(corpus, cycles=2000)
    second = trained_on(corpus, cycles=2000)
    first.save(tmp_path / "model.tok")
    assert first.__getstate__() == (tmp_path / "model.tok").read_bytes()
    assert pickle.dumps(first) == pickle.dumps(second)
    assert len(first.__getstate__()) <= 28 + 6 * len(first.merges)
    assert BytePairEncoder().__getstate__() == model_bytes()


def test_a_refused_state_leaves_no_usable_half_built_instance(corpus):
    blank = BytePairEncoder.__new__(BytePairEncoder)
    with pytest.raises(ValueError, match="the pickled state is not a valid Tokfen model: .*checksum"):
        blank.__setstate__(model_bytes(rules=[(97, 98)])[:-1] + b"\x00")
    with pytest.raises(TypeError), pytest.warns(RuntimeWarning, match="uninitialized instance"):
        blank.encode("a")
    damaged = pickle.dumps(trained_on(corpus)).replace(b"TOKFEN", b"TOKFUN")
    with pytest.raises(ValueError, match="wrong magic"):
        pickle.loads(damaged)


def test_every_truncation_and_changed_byte_is_refused(corpus, tmp_path):
    good = trained_on(corpus, "ab ab abc abc abcd", 5).__getstate__()
    path = tmp_path / "model.tok"
    variants = [good[:size] for size in range(len(good))]
    variants += [good[:at] + bytes([good[at] ^ 0xFF]) + good[at + 1 :] for at in range(len(good))]
    encoder = trained_on(corpus, "xy xy", 1)
    for variant in variants:
        path.write_bytes(variant)
        with pytest.raises(ValueError, match=f"^{path} is not a valid Tokfen model: "):
            encoder.load(path)
        assert encoder.merges == [(120, 121)]


def _unreadable(tmp_path):
    path = tmp_path / "locked.tok"
    path.write_bytes(model_bytes())
    path.chmod(0)
    return path


def _unwritable_directory(tmp_path):
    directory = tmp_path / "locked"
    directory.mkdir()
    directory.chmod(0o500)
    return directory / "model.tok"


as_root = os.geteuid() == 0
LOAD_FAILURES = [
    ("missing file", lambda d: d / "missing.tok", FileNotFoundError, "No such file"),
    ("directory", lambda d: d, IsADirectoryError, "Is a directory"),
    pytest.param(
        "unreadable", _unreadable, PermissionError, "Permission denied",
        marks=pytest.mark.skipif(as_root, reason="root reads any file"),
    ),
    ("empty", b"", ValueError, "the file is empty"),
    ("wrong magic", b'{"merges": []}', ValueError, "wrong magic"),
    ("truncated", model_bytes(rules=[(97, 98)])[:-3], ValueError, "cut short"),
    ("changed byte", model_bytes(rules=[(97, 98)]).replace(b"ab", b"ac"), ValueError, "checksum"),
    ("newer version", model_bytes(version=5), ValueError, "format version 5 is newer .* reads versions 1 to 4"),
    ("undefined id", model_bytes(rules=[(97, 98), (256, 257)]), ValueError, "rule 1 refers to id 257"),
    ("too many rules", model_bytes(count=2**31, section=0), ValueError, "more than 32-bit ids allow"),
]


@pytest.mark.parametrize("name, source, error, message", LOAD_FAILURES)
def test_load_failures_name_the_path_and_keep_the_rules(corpus, tmp_path, name, source, error, message):
    if isinstance(source, bytes):
        path = tmp_path / "model.tok"
        path.write_bytes(source)
    else:
        path = source(tmp_path)
    encoder = trained_on(corpus, cycles=10)
    before = encoder.merges
    with pytest.raises(error, match=message) as raised:
        encoder.load(path)
    if isinstance(raised.value, OSError):
        assert raised.value.filename == str(path)
    else:
        assert str(path) in str(raised.value)
    assert encoder.merges == before
    assert encoder.encode("the fox") == trained_on(corpus, cycles=10).encode("the fox")


SAVE_FAILURES = [
    ("missing directory", lambda d: d / "missing" / "model.tok", FileNotFoundError),
    ("directory", lambda d: d, IsADirectoryError),
    pytest.param(
        "unwritable directory", _unwritable_directory, PermissionError,
        marks=pytest.mark.skipif(as_root, reason="root writes anywhere"),
    ),
]


@pytest.mark.parametrize("name, target, error", SAVE_FAILURES)
def test_save_failures_name_the_path_and_leave_nothing(corpus, tmp_path, name, target, error):
    encoder = trained_on(corpus)
    path = target(tmp_path)
    before = sorted(tmp_path.rglob("*"))
    with pytest.raises(error) as raised:
        encoder.save(path)
    assert raised.value.filename == str(path)
    assert sorted(tmp_path.rglob("*")) == before


@pytest.mark.parametrize("method", ["save", "load"])
@pytest.mark.parametrize("path", [42, None, 1.5, ["model.tok"]])
def test_paths_must_be_str_or_path_like(encoder, method, path):
    with pytest.raises(TypeError):
        getattr(encoder, method)(path)


def test_a_write_that_fails_part_way_keeps_the_old_model(run_program, corpus, tmp_path):
    # A file size limit makes the write fail with EFBIG after the first bytes,
    # as a full disk would.
    target = tmp_path / "model.tok"
    trained_on(corpus, cycles=3).save(target)
    old = target.read_bytes()
    result = run_program("save_under_file_size_limit", corpus(TEXT), target)
    assert result.stderr.endswith(b"refused")
    assert target.read_bytes() == old
    assert [name for name in os.listdir(tmp_path) if "model" in name] == ["model.tok"]


@pytest.mark.parametrize(
    "name, signature",
    [
        ("save", "save(self, path: str | os.PathLike) -> None"),
        ("load", "load(self, path: str | os.PathLike) -> None"),
        ("__getstate__", "__getstate__(self) -> bytes"),
        ("__setstate__", "__setstate__(self, state: bytes) -> None"),
    ],
)
def test_new_methods_render_their_signature_and_document_themselves(name, signature):
    doc = getattr(BytePairEncoder, name).__doc__
    first, _, rest = doc.partition("\n\n")
    assert first == signature
    assert rest.strip()


def test_module_still_exports_only_the_class():
    assert [name for name in vars(Tokfen) if not name.startswith("__")] == ["BytePairEncoder"]


@pytest.mark.parametrize("method", ["save", "load"])
def test_bytes_paths_are_refused_as_documented(encoder, tmp_path, method):
    with pytest.raises(TypeError):
        getattr(encoder, method)(os.fsencode(tmp_path / "model.tok"))
    assert not (tmp_path / "model.tok").exists()


def test_save_keeps_the_permissions_of_the_file_it_replaces(corpus, tmp_path):
    path = tmp_path / "private.tok"
    path.write_bytes(b"old")
    path.chmod(0o600)
    trained_on(corpus).save(path)
    assert path.stat().st_mode & 0o777 == 0o600
    assert path.read_bytes() == trained_on(corpus).__getstate__()


def test_save_through_a_dangling_link_creates_the_file_it_names(corpus, tmp_path):
    (tmp_path / "models").mkdir()
    link = tmp_path / "current.tok"
    link.symlink_to("models/v1.tok")
    trained_on(corpus).save(link)
    assert link.is_symlink()
    assert (tmp_path / "models" / "v1.tok").read_bytes() == trained_on(corpus).__getstate__()
    # A cycle of links names no file and is refused.
    (tmp_path / "a").symlink_to("b")
    (tmp_path / "b").symlink_to("a")
    with pytest.raises(OSError):
        trained_on(corpus).save(tmp_path / "a")
    assert (tmp_path / "a").is_symlink()
