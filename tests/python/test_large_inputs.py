"""Inputs far larger than the rest of the suite uses: millions of ids to
decode, tens of megabytes to encode, and a corpus over 4 GiB to train on."""

import os
import random
import subprocess
import time

import pytest

from Tokfen import BytePairEncoder

MiB = 1 << 20


@pytest.fixture(scope="module")
def varied_text():
    """About 5 MB of lines of words drawn from 120 000 distinct ones."""
    rng = random.Random(20240611)
    letters = "abcdefghijklmnopqrstuvwxyz" * 3 + "\u00e9\u00fc\u00df\u65e5\u672c\u8a9e"
    words = ["".join(rng.choices(letters, k=rng.randint(1, 10))) for _ in range(120_000)]
    return "".join(" ".join(rng.sample(words, 12)) + "\n" for _ in range(60_000))


@pytest.fixture(scope="module")
def varied_tokenizer(tmp_path_factory, varied_text):
    path = tmp_path_factory.mktemp("varied") / "corpus.txt"
    path.write_text(varied_text[:MiB], encoding="utf-8")
    tokenizer = BytePairEncoder()
    tokenizer.train(str(path), 500, False)
    return tokenizer


def test_decode_of_millions_of_ids(varied_tokenizer):
    tokenizer = varied_tokenizer
    ids = [300, 97, 70_000, -1, 755, 10]
    pieces = [tokenizer.decode([token]) for token in ids]
    assert pieces[2] == pieces[3] == [] and all(pieces[i] for i in (0, 1, 4, 5))
    repeats = 5_000_000 // len(ids)

    result = tokenizer.decode(ids * repeats)
    one_round = [value for piece in pieces for value in piece]
    assert len(result) == len(one_round) * repeats
    assert result == one_round * repeats


def test_encode_of_fifty_megabytes(varied_tokenizer, varied_text):
    tokenizer = varied_tokenizer
    text = varied_text * 10
    data = text.encode()
    assert len(data) > 50_000_000

    tokens = tokenizer.encode(text)
    assert len(tokens) < len(data)
    assert bytes(tokenizer.decode(tokens)) == data
    # The first and last lines encode as they do alone.
    first, last = text[: text.index("\n")], text[text.rindex("\n", 0, -1) + 1 : -1]
    head, tail = tokenizer.encode(first), tokenizer.encode(last)
    assert tokens[: len(head) + 1] == head + [10]
    assert tokens[-len(tail) - 1 :] == tail + [10]


# --- a corpus larger than 4 GiB --------------------------------------------


@pytest.mark.skipif(
    os.environ.get("TOKFEN_HUGE_TESTS") != "1",
    reason="trains on a sparse file over 4 GiB; set TOKFEN_HUGE_TESTS=1",
)
def test_training_on_a_corpus_over_4_gib(tmp_path, capsys, program_command):
    # The words in the middle also give a place where the file can be cut in
    # two halves, counted at once; the twin is small and counted in one pass.
    head, middle, tail = b"xy xy xy xy zq ", b" zq zq ", b"\nzq zq\n"
    size = 4 * 2**30 + 12345
    huge = tmp_path / "huge.txt"
    with open(huge, "wb") as file:
        file.truncate(size)  # a hole: reads as NUL bytes, takes no disk
        file.write(head)
        file.seek(size // 2)
        file.write(middle)
        file.seek(size - len(tail))
        file.write(tail)
    assert huge.stat().st_size == size
    # The NUL word occurs more than 2**32 times.
    assert size - len(head) - len(middle) - len(tail) > 2**32
    twin = tmp_path / "twin.txt"
    twin.write_bytes(head + b"\x00" * 1000 + middle + b"\x00" * 1000 + tail)

    # os.wait4 gives the resource usage of this one child alone.
    with open(tmp_path / "output", "w+b") as output:
        started = time.monotonic()
        child = subprocess.Popen(
            program_command("train_huge_corpus", huge, twin),
            stdout=output,
            stderr=subprocess.STDOUT,
        )
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.monotonic() - started
        child.returncode = os.waitstatus_to_exitcode(status)
        output.seek(0)
        assert child.returncode == 0, output.read().decode(errors="replace")

    peak = usage.ru_maxrss * 1024
    with capsys.disabled():
        print(
            f"\ntraining on {size} bytes (sparse): {elapsed:.1f} s, "
            f"peak RSS {peak / MiB:.1f} MiB"
        )
    assert peak < 2 * 2**30
