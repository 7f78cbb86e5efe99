"""tokfen train's --min-frequency and --max-token-length: the model the
module learns with the same controls, and the values refused."""

import os
import shutil
import subprocess
import sys

import pytest

from Tokfen import BytePairEncoder

TOKFEN = shutil.which("tokfen", path=os.path.dirname(sys.executable)) or shutil.which("tokfen")
pytestmark = pytest.mark.skipif(TOKFEN is None, reason="the tokfen command is not installed")

TEXT = "the cat sat on the mat, the cats sat; a mattress, matter, mathematics " * 20


def tokfen(*args):
    return subprocess.run([TOKFEN, *map(str, args)], capture_output=True, timeout=120)


@pytest.mark.parametrize("flags, controls", [
    (["--min-frequency", 25], {"min_frequency": 25}),
    (["--max-token-length", 3], {"max_token_length": 3}),
    (["--min-frequency", 21, "--max-token-length", 5], {"min_frequency": 21, "max_token_length": 5}),
])
def test_train_writes_what_the_module_learns_with_the_same_controls(tmp_path, flags, controls):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(TEXT)
    model = tmp_path / "m.tok"
    result = tokfen("train", corpus, "--merges", 500, "--output", model, "--progress", "none", *flags)
    assert result.returncode == 0, result.stderr
    expected = BytePairEncoder()
    expected.train_from_iterator([TEXT], 500, **controls)
    assert model.read_bytes() == expected.__getstate__()
    assert b"Finishing gracefully" in result.stderr


@pytest.mark.parametrize("flags", [
    ["--min-frequency", 0], ["--min-frequency", -2], ["--min-frequency", "many"],
    ["--max-token-length", 0], ["--max-token-length", -1], ["--max-token-length", "1.5"],
])
def test_values_out_of_range_are_usage_errors(tmp_path, flags):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(TEXT)
    model = tmp_path / "m.tok"
    result = tokfen("train", corpus, "--merges", 10, "--output", model, *flags)
    assert result.returncode == 2
    assert result.stderr.startswith(b"tokfen: " + flags[0].encode())
    assert not model.exists()


@pytest.mark.parametrize("flags, size", [
    (["--vocab-size", 270], 270),
    (["--vocab-size", 270, "--special-token", "<|end|>", "--special-token", "<|end|>"], 270),
    (["--vocab-size", 256], 256),
])
def test_vocab_size_counts_ids_as_the_module_does(tmp_path, flags, size):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(TEXT)
    model = tmp_path / "m.tok"
    result = tokfen("train", corpus, "--output", model, "--progress", "none", *flags)
    assert result.returncode == 0, result.stderr
    specials = [flags[k + 1] for k, flag in enumerate(flags) if flag == "--special-token"]
    expected = BytePairEncoder()
    expected.train_from_iterator([TEXT], vocab_size=size, special_tokens=specials or None)
    assert expected.vocab_size == size
    assert model.read_bytes() == expected.__getstate__()


@pytest.mark.parametrize("flags, status, message", [
    (["--merges", 10, "--vocab-size", 300], 2, b"tokfen: "),
    ([], 2, b"tokfen: "),
    (["--vocab-size", 0], 2, b"tokfen: --vocab-size"),
    (["--vocab-size", 256, "--special-token", "<s>"], 1, b"vocab_size 256 is smaller than the 257 ids"),
])
def test_merges_or_vocab_size_exactly_one_and_large_enough(tmp_path, flags, status, message):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(TEXT)
    model = tmp_path / "m.tok"
    result = tokfen("train", corpus, "--output", model, *flags)
    assert result.returncode == status, result.stderr
    assert message in result.stderr
    assert not model.exists()
