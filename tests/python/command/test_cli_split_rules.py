"""tokfen train's --pattern and --special-token, and tokfen encode's
--allowed-special, against the module's own results."""

import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

from Tokfen import BytePairEncoder

TOKFEN = shutil.which("tokfen", path=os.path.dirname(sys.executable)) or shutil.which("tokfen")
pytestmark = pytest.mark.skipif(TOKFEN is None, reason="the tokfen command is not installed")

END = "<|endoftext|>"
DOCS = ["the cat sat on the mat; it's 2024 and ünïcödé 日本語", "another document, with other words"] * 30
# Large enough that reading crosses blocks; a token split across two of them is still cut.
TEXT = END.join(DOCS) * 20


def tokfen(*args, stdin=b""):
    return subprocess.run([TOKFEN, *map(str, args)], input=stdin, capture_output=True, timeout=120)


def loaded(path):
    encoder = BytePairEncoder()
    encoder.load(path)
    return encoder


@pytest.mark.parametrize("rule", [["--pattern", r"\p{L}+|\p{N}+| ?[^\s\p{L}\p{N}]+"], ["--word-rule", "o200k"]])
def test_train_with_a_rule_and_special_tokens_writes_what_the_module_learns(tmp_path, rule):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(TEXT)
    model = tmp_path / "m.tok"
    result = tokfen("train", corpus, "--merges", 150, "--output", model, *rule,
                    "--special-token", END, "--special-token", "<|pad|>", "--progress", "none")
    assert result.returncode == 0, result.stderr
    expected = BytePairEncoder()
    keyword = {"pattern": rule[1]} if rule[0] == "--pattern" else {"word_rule": rule[1]}
    expected.train_from_iterator([TEXT], 150, special_tokens=[END, "<|pad|>"], **keyword)
    assert model.read_bytes() == expected.__getstate__()
    assert loaded(model).special_tokens == {END.encode(): expected.vocab_size - 2, b"<|pad|>": expected.vocab_size - 1}


def test_encode_allows_the_special_tokens_named(tmp_path):
    encoder = BytePairEncoder()
    encoder.train_from_iterator(DOCS, 100, word_rule="gpt2", special_tokens=[END, "<|pad|>"])
    model = tmp_path / "m.tok"
    encoder.save(model)
    text = f"the cat{END}sat<|pad|>"
    for flags, allowed in (([], set()), (["--allowed-special", END], {END}), (["--allowed-special", "all"], "all")):
        result = tokfen("encode", "--model", model, *flags, stdin=text.encode())
        assert result.returncode == 0, result.stderr
        expected = encoder.encode_special(text, allowed_special=allowed, disallowed_special=set())
        assert [int(i) for i in result.stdout.split()] == expected


def test_decode_gives_special_tokens_bytes(tmp_path):
    encoder = BytePairEncoder()
    encoder.train_from_iterator(DOCS, 100, word_rule="gpt2", special_tokens=[END, "<|pad|>"])
    model = tmp_path / "m.tok"
    encoder.save(model)
    text = f"the cat{END}sat<|pad|>"
    ids = encoder.encode_special(text, allowed_special="all")
    decoded = tokfen("decode", "--model", model, stdin=" ".join(map(str, ids)).encode())
    assert decoded.returncode == 0 and decoded.stdout == text.encode()


def test_refusals(tmp_path):
    corpus = tmp_path / "corpus.txt"
    corpus.write_text("some text")
    out = tmp_path / "m.tok"
    both = tokfen("train", corpus, "--merges", 5, "--output", out, "--pattern", r"\w+", "--word-rule", "gpt2")
    assert both.returncode == 2 and b"excludes" in both.stderr
    bad = tokfen("train", corpus, "--merges", 5, "--output", out, "--pattern", "(")
    assert bad.returncode == 1 and bad.stderr.startswith(b"tokfen: invalid pattern: ")
    learned = tokfen("train", corpus, "--merges", 5, "--output", out, "--special-token", "s")
    assert learned.returncode == 1 and b"learned token" in learned.stderr
    assert not out.exists()


def pattern_model(tmp_path, pattern):
    encoder = BytePairEncoder()
    encoder.train_from_iterator(["ab ab"], 1, pattern=pattern)
    model = tmp_path / "m.tok"
    encoder.save(model)
    return model


def test_a_pattern_that_runs_away_is_refused_past_the_budget(tmp_path):
    # Each run of a's costs the nested group some 2**18 steps at each of its places.
    text = ("a" * 18 + "c") * 300
    result = tokfen("encode", "--model", pattern_model(tmp_path, r"(a+)+b|."), stdin=text.encode())
    assert result.returncode == 1
    assert result.stderr.decode().startswith(
        "tokfen: invalid pattern: the pattern backtracks too much on this text: matching it takes more than the "
        f"text's budget of {2**24 + 256 * len(text)} steps (256 a byte of the text, at least 16777216), "
        "searching from byte ")


def test_ctrl_c_stops_a_pattern_while_it_backtracks(tmp_path):
    # Minutes of matching, within the budget of each block.
    corpus = tmp_path / "corpus.txt"
    corpus.write_text(("a" * 14 + "c") * 300_000)
    child = subprocess.Popen([TOKFEN, "encode", "--model", pattern_model(tmp_path, r"(a+)+b|."), corpus],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        time.sleep(0.7)  # well into the matching
        child.send_signal(signal.SIGINT)
        assert child.wait(timeout=30) == 130
        assert child.stderr.read() == b"tokfen: interrupted by SIGINT\n"
    finally:
        child.kill()
        child.stderr.close()


def test_encode_refuses_a_word_still_unfinished_after_16_mib(tmp_path):
    model = pattern_model(tmp_path, r"\p{L}+|\s")
    result = tokfen("encode", "--model", model, "--threads", 1, stdin=b"ab " + b"a" * (18 << 20))
    assert result.returncode == 1
    assert result.stderr.decode() == (
        "tokfen: cannot encode the input: more than 16 MiB from byte 3 on hold no end of a word of the model's "
        "split rule (a word is encoded whole): standard input\n")
    # A word over many blocks that ends in time is taken.
    result = tokfen("encode", "--model", model, "--threads", 1, stdin=b"ab " + b"a" * (3 << 20) + b" ab")
    assert result.returncode == 0, result.stderr
    ids = result.stdout.split()
    assert ids[:2] == ids[-2:][::-1] == [b"256", b"32"] and ids[2:-2] == [b"97"] * (3 << 20)
