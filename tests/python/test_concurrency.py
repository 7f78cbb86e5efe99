"""One tokenizer used from many threads, and long calls stopped by Ctrl-C."""

import pathlib
import signal
import subprocess
import sys
import threading
import time

import pytest

from Tokfen import BytePairEncoder

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROBE = "the tokenizer's pair counts, left to right; encode and decode"


@pytest.fixture(scope="module")
def big_corpus(tmp_path_factory):
    path = tmp_path_factory.mktemp("concurrency") / "corpus.txt"
    text = "".join(p.read_text() for p in sorted((ROOT / "tokenizer").rglob("*.[ch]pp")))
    path.write_text(text * 8)
    return str(path)


def test_encodes_see_the_rules_from_before_or_after_a_training(big_corpus):
    encoder = BytePairEncoder()
    encoder.train(big_corpus, 20, False)
    before = encoder.encode(PROBE)
    seen = []
    done = threading.Event()
    errors = []

    def encode_until_done():
        try:
            while not done.is_set():
                seen.append(tuple(encoder.encode(PROBE)))
                encoder.decode(list(range(300)))
                encoder.merges
        except Exception as error:  # noqa: BLE001 - any failure fails the test below
            errors.append(error)

    readers = [threading.Thread(target=encode_until_done) for _ in range(3)]
    for reader in readers:
        reader.start()
    encoder.train(big_corpus, 3000, False)
    done.set()
    for reader in readers:
        reader.join()
    after = encoder.encode(PROBE)
    assert not errors
    assert set(seen) <= {tuple(before), tuple(after)}
    assert before != after


def test_trainings_from_two_threads_both_take_effect(big_corpus):
    encoder = BytePairEncoder()
    threads = [threading.Thread(target=encoder.train, args=(big_corpus, 100, False)) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    one_after_another = BytePairEncoder()
    one_after_another.train(big_corpus, 100, False)
    one_after_another.train(big_corpus, 100, False)
    assert encoder.merges == one_after_another.merges


def test_other_python_threads_run_during_a_long_encode(big_corpus):
    encoder = BytePairEncoder()
    encoder.train(big_corpus, 500, False)
    text = pathlib.Path(big_corpus).read_text() * 4
    ticks = 0
    done = threading.Event()

    def tick():
        nonlocal ticks
        while not done.is_set():
            ticks += 1

    ticker = threading.Thread(target=tick)
    ticker.start()
    time.sleep(0.05)
    start = ticks
    encoder.encode_batch([text], threads=1)
    during = ticks - start
    done.set()
    ticker.join()
    # With the GIL held through the call, the ticker could not have run at all.
    assert during > 1000


@pytest.mark.parametrize("case", ["reading", "merging", "batch", "iterator", "matching"])
def test_ctrl_c_stops_a_long_call_and_keeps_the_rules(big_corpus, case, program_command):
    child = subprocess.Popen(
        program_command("interrupted_call", case, big_corpus),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.7)  # well into the call
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        line = child.stdout.readline()
        answered = time.monotonic() - sent
        child.wait(timeout=30)
    finally:
        child.kill()
    assert line == "interrupted\n", child.stderr.read()
    assert child.returncode == 0
    # Liveness, not speed: each call would run far longer (or forever).
    assert answered < 5, answered


@pytest.mark.skipif(sys.platform == "win32", reason="FIFOs are POSIX")
@pytest.mark.parametrize("case", ["fifo_train", "fifo_load", "fifo_tiktoken", "fifo_hf"])
def test_ctrl_c_stops_a_read_from_a_silent_fifo(tmp_path, big_corpus, case, program_command):
    # The corpus is copied into tmp_path, where the program makes its FIFO.
    corpus = tmp_path / "corpus.txt"
    corpus.write_bytes(open(big_corpus, "rb").read()[:100_000])
    child = subprocess.Popen(
        program_command("interrupted_call", case, str(corpus)),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.7)  # well into the read
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=20)
    finally:
        child.kill()
    assert out == "interrupted\n", err
    assert child.returncode == 0
