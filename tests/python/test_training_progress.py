"""progress= on the training calls: what a callback is told and when, what an
exception it raises does, and the bar shown on a terminal."""

import errno
import os
import pty
import random
import re
import subprocess
import threading
import time

import pytest

from Tokfen import BytePairEncoder

TEXTS = [f"word{i % 97} other{i % 13} text{i % 7} été 日本" for i in range(3000)]
TEXT_BYTES = sum(len(text.encode()) for text in TEXTS)


class Recorder:
    """A progress callback that keeps every call."""

    def __init__(self):
        self.calls = []

    def __call__(self, stage, done, total):
        self.calls.append((stage, done, total))

    def stages(self):
        """The stages in the order they were reported, each once."""
        return [stage for k, (stage, _, _) in enumerate(self.calls) if k == 0 or self.calls[k - 1][0] != stage]

    def of(self, stage):
        return [(done, total) for name, done, total in self.calls if name == stage]


def check_stage(recorder, stage, last):
    """The stage's figures never go back, and its last call is `last`."""
    figures = recorder.of(stage)
    assert figures, stage
    dones = [done for done, _ in figures]
    assert dones == sorted(dones), stage
    assert figures[-1] == last


def test_a_callback_sees_reading_then_merging_and_each_stage_end_whole():
    recorder = Recorder()
    encoder = BytePairEncoder()
    encoder.train_from_iterator(TEXTS, 50, progress=recorder)
    assert recorder.stages() == ["reading", "merging"]
    assert all(type(stage) is str and type(done) is int and type(total) is int for stage, done, total in recorder.calls)
    # Reading counts the texts' bytes, its total unknown until the end.
    assert all(total == 0 for _, total in recorder.of("reading")[:-1])
    check_stage(recorder, "reading", (TEXT_BYTES, TEXT_BYTES))
    # Merging counts rules, out of those asked for.
    assert all(total == 50 for _, total in recorder.of("merging")[:-1])
    check_stage(recorder, "merging", (50, 50))
    # Watching changes nothing of what is learned.
    plain = BytePairEncoder()
    plain.train_from_iterator(TEXTS, 50)
    assert encoder.merges == plain.merges


def test_count_words_reports_reading_and_train_from_counts_merging():
    recorder = Recorder()
    counts = BytePairEncoder.count_words(TEXTS, progress=recorder)
    assert counts == BytePairEncoder.count_words(TEXTS)
    assert recorder.stages() == ["reading"]
    check_stage(recorder, "reading", (TEXT_BYTES, TEXT_BYTES))

    recorder = Recorder()
    encoder = BytePairEncoder()
    encoder.train_from_counts(counts, 40, progress=recorder)
    assert recorder.stages() == ["merging"]
    check_stage(recorder, "merging", (40, 40))
    assert len(encoder.merges) == 40


@pytest.mark.parametrize(
    "train, expected",
    [
        # Pairs run out after 3 rules: the stage ends at what was learned.
        (lambda e, p: e.train_from_iterator(["abcd"], 100, progress=p), [("reading", 4, 4), ("merging", 3, 3)]),
        (lambda e, p: e.train_from_counts([("abcd", 2)], 100, progress=p), [("merging", 3, 3)]),
        # Nothing to read, nothing to learn: each stage still reports its end.
        (lambda e, p: e.train_from_iterator([], 0, progress=p), [("reading", 0, 0), ("merging", 0, 0)]),
        (lambda e, p: e.train_from_iterator(["abcd"], 0, progress=p), [("reading", 4, 4), ("merging", 0, 0)]),
        (lambda e, p: BytePairEncoder.count_words([], progress=p), [("reading", 0, 0)]),
    ],
)
def test_each_stage_ends_with_done_equal_to_total(train, expected):
    recorder = Recorder()
    train(BytePairEncoder(), recorder)
    assert [call for call in recorder.calls if call[1] == call[2]] == expected
    assert recorder.calls[-1] == expected[-1]


def test_a_long_training_calls_back_at_most_about_ten_times_a_second():
    rng = random.Random(7)
    letters = "abcdefghijklmnopqrstuvwxyz"
    texts = [
        " ".join("".join(rng.choice(letters) for _ in range(rng.randint(3, 12))) for _ in range(100))
        for _ in range(1000)
    ]
    recorder = Recorder()
    encoder = BytePairEncoder()
    started = time.monotonic()
    encoder.train_from_iterator(texts, 8000, progress=recorder)
    elapsed = time.monotonic() - started
    rules = len(encoder.merges)
    assert rules == 8000  # one update per rule
    # A call at each stage's start and end, and ten a second in between; the
    # bound is loose, but far below the thousands of updates.
    assert len(recorder.calls) <= 12 * elapsed + 6
    assert len(recorder.of("merging")) < rules / 20


def test_a_callback_may_read_the_instance_and_sees_the_rules_from_before():
    encoder = BytePairEncoder()
    encoder.train_from_iterator(TEXTS, 10)
    before = encoder.encode("word1 other2")
    seen = []
    encoder.train_from_iterator(TEXTS, 30, progress=lambda *call: seen.append(encoder.encode("word1 other2")))
    assert seen and all(ids == before for ids in seen)
    assert encoder.encode("word1 other2") != before


def test_a_callback_cannot_change_the_instance_it_trains_but_may_train_another():
    encoder = BytePairEncoder()
    refusals = []
    other = BytePairEncoder()

    def callback(stage, done, total):
        for change in (
            lambda: encoder.train_from_iterator(["ab"], 1),
            lambda: encoder.train_from_counts([("ab", 1)], 1),
            lambda: encoder.train("no such file", 1, False),
            lambda: encoder.load("no such file"),
            lambda: encoder.add_special_tokens(["<|x|>"]),
        ):
            with pytest.raises(RuntimeError, match="cannot change the instance being trained") as refused:
                change()
            refusals.append(refused.value)
        if stage == "merging" and not other.merges:
            inner = Recorder()
            other.train_from_iterator(["abab"], 1, progress=inner)
            assert inner.stages() == ["reading", "merging"]

    encoder.train_from_iterator(TEXTS, 20, progress=callback)
    assert refusals
    assert len(encoder.merges) == 20
    assert other.merges == [(97, 98)]


CHANGES = [
    lambda e: e.train_from_iterator(["ab"], 1),
    lambda e: e.train_from_counts([("ab", 1)], 1),
    lambda e: e.train("no such file", 1, False),
    lambda e: e.load("no such file"),
    lambda e: e.add_special_tokens(["<|x|>"]),
]


@pytest.mark.parametrize("stage", ["reading", "merging"])
@pytest.mark.parametrize("change", CHANGES)
def test_a_thread_the_callback_waits_for_cannot_change_the_instance_either(stage, change):
    # The training holds the instance until its callback returns: a change
    # from a thread the callback joins would wait for it, and it for the
    # thread. It is refused as from the callback itself.
    encoder = BytePairEncoder()
    outcomes = []

    def change_it():
        try:
            change(encoder)
            outcomes.append("changed")
        except Exception as error:  # noqa: BLE001 (whatever it is, the test shows it)
            outcomes.append(error)

    def callback(name, done, total):
        if name == stage and not outcomes:
            thread = threading.Thread(target=change_it)
            thread.start()
            thread.join(60)  # a deadlock ends here, the thread still waiting
            if thread.is_alive():
                outcomes.append("deadlocked")

    encoder.train_from_iterator(TEXTS, 20, progress=callback)
    assert len(outcomes) == 1 and isinstance(outcomes[0], RuntimeError), outcomes
    assert "cannot change the instance being trained" in str(outcomes[0])
    assert len(encoder.merges) == 20 and encoder.special_tokens == {}


def test_a_slow_callback_still_leaves_the_training_its_interval():
    # The interval counts from the end of the last call: a callback slower
    # than it is not called at every rule.
    recorder = Recorder()

    def slow(stage, done, total):
        recorder(stage, done, total)
        time.sleep(0.15)

    encoder = BytePairEncoder()
    encoder.train_from_counts(BytePairEncoder.count_words(TEXTS), 30, progress=slow)
    assert len(encoder.merges) == 30
    # The stage's start and end, with no 100 ms of training between them to
    # call back in (a call at every rule would be 31).
    assert len(recorder.of("merging")) <= 4, recorder.calls


def raise_at(stage, error, which):
    """A callback raising `error` at the first call of `stage`, or at its last
    (the stage's end: done == total > 0)."""

    def callback(name, done, total):
        if name == stage and (which == "first" or done == total > 0):
            raise error

    return callback


FAILING_CALLS = [
    ("reading", "first", lambda e, p: e.train_from_iterator(TEXTS, 30, progress=p)),
    ("reading", "last", lambda e, p: e.train_from_iterator(TEXTS, 30, progress=p)),
    ("merging", "first", lambda e, p: e.train_from_iterator(TEXTS, 30, progress=p)),
    # The end of merging comes after the last rule, before the new model is
    # published.
    ("merging", "last", lambda e, p: e.train_from_iterator(TEXTS, 30, progress=p, special_tokens=["<|x|>"])),
    ("merging", "first", lambda e, p: e.train_from_counts(BytePairEncoder.count_words(TEXTS), 30, progress=p)),
    ("merging", "last", lambda e, p: e.train_from_counts(BytePairEncoder.count_words(TEXTS), 30, progress=p)),
]


@pytest.mark.parametrize("error_type", [ValueError, KeyboardInterrupt])
@pytest.mark.parametrize("stage, which, train", FAILING_CALLS)
def test_an_exception_from_the_callback_stops_training_and_keeps_the_instance(error_type, stage, which, train):
    encoder = BytePairEncoder()
    encoder.train_from_iterator(TEXTS, 20)
    merges, vocab_size, ids = encoder.merges, encoder.vocab_size, encoder.encode("word1 other2 été")
    error = error_type("stop here")
    with pytest.raises(error_type) as raised:
        train(encoder, raise_at(stage, error, which))
    # The very exception, with the callback's frame in its traceback.
    assert raised.value is error
    assert raised.traceback[-1].name == "callback"
    assert encoder.merges == merges
    assert encoder.vocab_size == vocab_size
    assert encoder.encode("word1 other2 été") == ids
    assert encoder.special_tokens == {}
    # The instance trains on as before.
    encoder.train_from_iterator(TEXTS, 5)
    assert len(encoder.merges) == 25


def test_an_exception_from_the_callback_of_count_words_reaches_the_caller():
    error = ValueError("stop")
    with pytest.raises(ValueError) as raised:
        BytePairEncoder.count_words(TEXTS, progress=raise_at("reading", error, "last"))
    assert raised.value is error


@pytest.mark.parametrize("progress", [3, 1, 0, "yes", 1.5, object()])
@pytest.mark.parametrize(
    "train",
    [
        lambda e, p: e.train_from_iterator(TEXTS, 5, progress=p),
        lambda e, p: e.train_from_counts([("ab", 1)], 5, progress=p),
        lambda e, p: BytePairEncoder.count_words(TEXTS, progress=p),
    ],
)
def test_progress_other_than_a_bool_none_or_a_callable_is_a_type_error(progress, train):
    encoder = BytePairEncoder()
    with pytest.raises(TypeError, match=r"progress must be a bool, None or a callable"):
        train(encoder, progress)
    assert encoder.merges == []


def test_progress_is_keyword_only():
    with pytest.raises(TypeError):
        BytePairEncoder().train_from_counts([("ab", 1)], 5, False, True)


@pytest.mark.parametrize("call", ["iterator", "counts", "count_words"])
@pytest.mark.parametrize("progress", ["true", "false"])
def test_progress_shows_nothing_when_standard_error_is_not_a_terminal(run_program, progress, call):
    assert run_program("train_with_progress", progress, call).stderr == b""


def stderr_on_a_terminal(command):
    """Runs `command` with standard error on a pseudo-terminal; what it wrote there."""
    controller, terminal = pty.openpty()
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=terminal)
    finally:
        os.close(terminal)
    shown = b""
    try:
        while True:
            try:
                block = os.read(controller, 65536)
            except OSError as error:  # EIO: the process closed the terminal
                assert error.errno == errno.EIO
                break
            if not block:
                break
            shown += block
    finally:
        os.close(controller)
        stdout, _ = process.communicate(timeout=60)
    assert process.returncode == 0
    assert stdout == b""
    return shown


def test_progress_true_shows_the_commands_bar_on_a_terminal(program_command):
    shown = stderr_on_a_terminal(program_command("train_with_progress", "true", "iterator")).decode()
    # Each stage ends with its figures whole, the bar full where the total is
    # known, then a new line (the terminal shows it as \r\n).
    assert re.search(r"\rreading +\[\.{30}\] [\d.]+/0\.0 MB, [\d.]+ MB/s, 0 s left \r\n", shown), shown
    assert re.search(r"\rmerging +\[#{30}\] 50/50 rules, \d+ rules/s, 0 s left \r\n", shown), shown
    assert shown.index("reading") < shown.index("merging")


@pytest.mark.parametrize("progress, stages", [("true", ["reading"]), ("false", [])])
def test_count_words_shows_reading_alone(program_command, progress, stages):
    shown = stderr_on_a_terminal(program_command("train_with_progress", progress, "count_words")).decode()
    assert [stage for stage in ("reading", "merging") if stage in shown] == stages
