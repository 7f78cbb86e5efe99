"""Running out of memory: a call that cannot get the memory it needs raises
MemoryError and leaves the instance exactly as it was, still usable.

Each scenario runs in its own interpreter (programs/memory_*.py), which trains
first and only then caps its address space (RLIMIT_AS) a fixed headroom above
what it has mapped. The call that cannot fit must raise MemoryError;
afterwards, with the cap still in place, the same instance must hold exactly
what it held before and keep encoding, decoding and training correctly."""

import random

import pytest

MiB = 1 << 20


@pytest.fixture(scope="module")
def memory_corpora(tmp_path_factory):
    directory = tmp_path_factory.mktemp("memory")
    rng = random.Random(7)
    letters = "bcdefghijklmnoprstuvwxyz\u00e9\u00fc"
    words = ["".join(rng.choices(letters, k=rng.randint(1, 9))) for _ in range(500)]
    files = {
        "runs": "a" * 2**16,
        "words": " ".join(rng.choices(words, k=20000)),
        "qqqq": "qqqq",
        "table": " ".join(map(str, range(1_000_000))),
        "big-table": " ".join(map(str, range(3_000_000))),
        "sweep": " ".join(f"{rng.choice(words)}{n}" for n in range(20_000)),
    }
    for name, content in files.items():
        (directory / name).write_text(content, encoding="utf-8")
    # The big table is large enough to be counted on two threads.
    sizes = {name: (directory / name).stat().st_size for name in ("table", "big-table")}
    assert sizes["table"] < 16 * MiB <= sizes["big-table"]
    return str(directory)


@pytest.mark.parametrize(
    "scenario",
    [
        # The native token list (4 bytes a byte) cannot be allocated.
        "encode-token-list",
        "encode-token-list-trained",
        # The token list fits as reserved but cannot grow.
        "encode-token-list-growth",
        # A few ids that stand for a GiB of bytes.
        "decode-bytes",
        # The bytes fit natively; the Python list of them does not.
        "decode-result-list",
        # The text alone is larger than the headroom.
        "encode-text-beyond-headroom",
        # A million distinct words: the word table cannot fit.
        "train-word-table",
        # The same for a corpus large enough to be counted on two threads.
        "train-word-table-two-threads",
        "train-thread-start",
        "decode-argument-list",
        "encode-argument-utf8",
        "decode-argument-sequence",
    ],
)
def test_call_that_cannot_fit_raises_memory_error(run_program, memory_corpora, scenario):
    run_program("memory_one_call", scenario, memory_corpora)


@pytest.mark.parametrize(
    "operation, state",
    [
        ("encode", "warm"),
        ("train", "warm"),
        ("encode", "cold"),
        ("train", "cold"),
        ("decode", "warm"),
        ("train-long-name", "warm"),
    ],
)
def test_smallest_allocation_failing_raises_memory_error(
    run_program, memory_corpora, operation, state
):
    run_program("memory_exhausted_heap", operation, state, memory_corpora)


def test_training_out_of_memory_at_any_point_leaves_instance_unchanged(
    run_program, memory_corpora
):
    run_program("memory_train_sweep", memory_corpora)
