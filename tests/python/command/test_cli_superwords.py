"""tokfen train --superwords-after and --superword-pattern: the model the
module learns with the same arguments, what info shows, what is refused."""

import os
import shutil
import subprocess
import sys

import pytest

from Tokfen import BytePairEncoder

TOKFEN = shutil.which("tokfen", path=os.path.dirname(sys.executable)) or shutil.which("tokfen")
pytestmark = pytest.mark.skipif(TOKFEN is None, reason="the tokfen command is not installed")

TEXT = "one of the best, one of the worst<|end|> in order to win, in order to lose. 12345 -- ok!!\n" * 30


def tokfen(*args):
    return subprocess.run([TOKFEN, *map(str, args)], capture_output=True, timeout=120)


@pytest.mark.parametrize("flags, arguments", [
    (["--superwords-after", 30], dict(superwords_after=30)),
    (["--superwords-after", 30, "--special-token", "<|end|>"], dict(superwords_after=30, special_tokens=["<|end|>"])),
    (["--superwords-after", 20, "--superword-pattern", r"\p{N}+|[.,]"],
     dict(superwords_after=20, superword_pattern=r"\p{N}+|[.,]")),
])
def test_train_writes_what_the_module_learns(tmp_path, flags, arguments):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(TEXT)
    model = tmp_path / "m.tok"
    result = tokfen("train", corpus, "--merges", 120, "--output", model, "--progress", "none",
                    "--word-rule", "o200k", *flags)
    assert result.returncode == 0, result.stderr
    expected = BytePairEncoder()
    expected.train_from_iterator([TEXT], 120, word_rule="o200k", **arguments)
    assert expected.superwords_after == arguments["superwords_after"]
    assert model.read_bytes() == expected.__getstate__()
    info = tokfen("info", model)
    assert f"superwords after: {arguments['superwords_after']}".encode() in info.stdout


@pytest.mark.parametrize("flags, status, message", [
    (["--superwords-after", 121], 1, b"beyond the 120 rules"),
    (["--superwords-after", 5, "--superword-pattern", "(x"], 1, b"pattern"),
    (["--superword-pattern", "x"], 2, b"--superwords-after"),
])
def test_bad_values_are_refused(tmp_path, flags, status, message):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(TEXT)
    result = tokfen("train", corpus, "--merges", 120, "--output", tmp_path / "m.tok", "--progress", "none", *flags)
    assert result.returncode == status
    assert message in result.stderr
    assert not (tmp_path / "m.tok").exists()
