"""The tokenizer at the edges: running out of memory, arbitrary inputs, and
inputs far larger than the rest of the suite uses."""

import os
import random
import subprocess
import sys
import time

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from Tokfen import BytePairEncoder

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
MiB = 1 << 20


def is_int32(value):
    return INT32_MIN <= value <= INT32_MAX


def has_surrogate(text):
    return any(0xD800 <= ord(char) <= 0xDFFF for char in text)


def notice(cycles, cycle):
    return (
        "\n\n[INFO]::BYTE_PAIR_ENCODER::CYCLES: Max possible vocab size reached, "
        f"{{Cycles: {cycles}}} is too high for the provided dataset.\n"
        f"Finishing gracefully at cycle: {cycle}.\n"
    )


# --- running out of memory -------------------------------------------------
#
# Each scenario runs in its own interpreter, which trains first and only then
# caps its address space (RLIMIT_AS) a fixed headroom above what it has mapped.
# The call that cannot fit must raise MemoryError; afterwards, with the cap
# still in place, the same instance must hold exactly what it held before and
# keep encoding, decoding and training correctly.

PRELUDE = r"""
import os
import resource
import sys

import Tokfen

MiB = 1 << 20
_, HARD_LIMIT = resource.getrlimit(resource.RLIMIT_AS)


def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize in /proc/self/status")


def cap(headroom):
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + headroom, HARD_LIMIT))


def uncap():
    resource.setrlimit(resource.RLIMIT_AS, (HARD_LIMIT, HARD_LIMIT))


def snapshot(tokenizer):
    return tokenizer.encode(PROBE), [bytes(tokenizer.decode([token])) for token in range(256, 1024)]


PROBE = "the quick brown fox, 1.5 \u00e9t\u00e9 aaaa aaaaaaaa \u65e5\u672c\n"
"""

# argv: scenario, then a directory holding "runs" (2**16 letters a), "words"
# (varied text), "qqqq", "table" (a million distinct words, single-threaded)
# and "big-table" (three million distinct words, 21 MiB).
ONE_CALL = PRELUDE + r"""
scenario = sys.argv[1]
os.chdir(sys.argv[2])  # short relative names: the filename copy stays inline

trained = Tokfen.BytePairEncoder()
trained.train("runs", 16, False)  # 256 .. 271; 271 stands for 2**16 letters a
trained.train("words", 40, False)  # 272 .. 311
RUN = 271
assert len(trained.decode([RUN])) == 2**16
untrained = Tokfen.BytePairEncoder()

NUMBERS = "1,2;3 4.5 6 the fox\n"  # mostly one token per byte once trained
SCENARIOS = {
    # name: (instance, headroom in MiB, the method and its arguments)
    "encode-token-list": (untrained, 48, "encode", "the quick brown fox " * (32 * MiB // 20)),
    "encode-token-list-trained": (trained, 48, "encode", "the quick brown fox " * (32 * MiB // 20)),
    "encode-token-list-growth": (trained, 104, "encode", NUMBERS * (32 * MiB // len(NUMBERS))),
    "decode-bytes": (trained, 48, "decode", [RUN] * 2**14),
    "decode-result-list": (trained, 48, "decode", [RUN] * 2**9),
    "train-word-table": (trained, 16, "train", "table", 10, False),
    "train-word-table-two-threads": (trained, 32, "train", "big-table", 10, False),
    "train-thread-start": (trained, 4, "train", "big-table", 10, False),
    "encode-text-beyond-headroom": (untrained, 48, "encode", "a" * (64 * MiB)),
    "encode-argument-utf8": (untrained, 48, "encode", "\u00e9" * (32 * MiB)),
    "decode-argument-list": (untrained, 48, "decode", [97] * (16 * MiB)),
    "decode-argument-sequence": (untrained, 48, "decode", range(16 * MiB)),
}
tokenizer, headroom, method, *arguments = SCENARIOS[scenario]
del SCENARIOS
rules = sum(1 for token in range(256, 1024) if tokenizer.decode([token]))
before = snapshot(tokenizer)

cap(headroom * MiB)
try:
    getattr(tokenizer, method)(*arguments)
except MemoryError:
    pass
else:
    raise AssertionError(f"{method} fitted in {headroom} MiB")
del arguments

# Still capped: nothing changed, and everything still works.
assert snapshot(tokenizer) == before
assert tokenizer.decode(tokenizer.encode(PROBE)) == list(PROBE.encode())
tokenizer.train("qqqq", 1, False)
assert tokenizer.encode("qq") == [256 + rules]
assert tokenizer.decode([256 + rules]) == [113, 113]
"""

# argv: operation, "warm" or "cold", the same directory as ONE_CALL.
EXHAUSTED_HEAP = PRELUDE + r"""
import ctypes

operation, state = sys.argv[1:3]
os.chdir(sys.argv[3])
tokenizer = Tokfen.BytePairEncoder()
tokenizer.train("runs", 2, False)  # 256 = aa, 257 = aaaa
if state == "warm":
    # One C++ exception thrown and caught on this thread before the shortage.
    try:
        tokenizer.train("missing", 1, False)
    except RuntimeError:
        pass
before = snapshot(tokenizer)
long_name = os.path.abspath("runs")  # too long to be stored inline in a std::string
assert len(long_name) > 15

libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
held = (ctypes.c_void_p * 1_000_000)()
count = 0
call = {
    "encode": lambda: tokenizer.encode("aaaa"),
    "decode": lambda: tokenizer.decode([257, 256]),
    "train": lambda: tokenizer.train("runs", 1, False),
    "train-long-name": lambda: tokenizer.train(long_name, 1, False),
}[operation]
# Large blocks down to the smallest, then every small size once more, as
# freed small blocks are kept apart by size. Made before the cap: a list
# freed afterwards would leave a block for the tokenizer.
sizes = [MiB >> shift for shift in range(18)] + list(range(1024, 0, -8))

cap(8 * MiB)
# Take every byte malloc can still hand out, so that the tokenizer's next
# allocation, however small, fails.
for size in sizes:
    while count < len(held):
        block = libc.malloc(size)
        if not block:
            break
        held[count] = block
        count += 1
assert count < len(held)

try:
    call()
    outcome = "returned"
except MemoryError:
    outcome = "MemoryError"
for index in range(count):
    libc.free(held[index])
assert outcome == "MemoryError", outcome

assert snapshot(tokenizer) == before
assert tokenizer.encode("aaaa aaa") == [257, 32, 256, 97]
assert tokenizer.decode([257, 97]) == [97] * 5
"""

# argv: the same directory as ONE_CALL. Trains under caps rising from nothing
# to what the training needs, in 64 KiB steps and then in 1 KiB steps over
# the last 64 KiB, so that the allocation that fails moves through every
# stage: reading, word table, pair counts and the merges themselves.
TRAIN_SWEEP = PRELUDE + r"""
os.chdir(sys.argv[1])
# The first C++ exception of a thread is covered by its own test; here every
# shortage is to be reported, wherever it strikes.
try:
    Tokfen.BytePairEncoder().train("missing", 1, False)
except RuntimeError:
    pass


def base():
    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train("runs", 2, False)  # 256 = aa, 257 = aaaa
    return tokenizer


def attempt(headroom):
    tokenizer = base()
    cap(headroom)
    try:
        tokenizer.train("sweep", 300, False)
        learned = True
    except MemoryError:
        learned = False
    still = tokenizer.encode("aaaa aaa"), tokenizer.decode([257, 97])
    uncap()
    assert still == ([257, 32, 256, 97], [97] * 5), (headroom, still)
    return learned, snapshot(tokenizer)


outcomes = []
headroom = 0
while not outcomes or not outcomes[-1][0]:
    assert headroom < 256 * MiB, "training never fitted"
    outcomes.append(attempt(headroom))
    headroom += 64 * 1024
for headroom in range(headroom - 128 * 1024, headroom - 64 * 1024, 1024):
    outcomes.append(attempt(headroom))

reference = base()
reference.train("sweep", 300, False)
for learned, state in outcomes:
    assert state == snapshot(reference if learned else base())
assert sum(not learned for learned, _ in outcomes) >= 40
"""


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
def test_call_that_cannot_fit_raises_memory_error(run_python, memory_corpora, scenario):
    run_python(ONE_CALL, scenario, memory_corpora)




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
    run_python, memory_corpora, operation, state
):
    run_python(EXHAUSTED_HEAP, operation, state, memory_corpora)


def test_training_out_of_memory_at_any_point_leaves_instance_unchanged(run_python, memory_corpora):
    run_python(TRAIN_SWEEP, memory_corpora)


# --- arbitrary inputs ------------------------------------------------------

TRAINING_TEXT = (
    "the quick brown fox jumps over the lazy dog. The dog sleeps; the fox runs!\n"
    "h\u00e9llo w\u00f6rld, \u00e7a va? \u65e5\u672c\u8a9e\u65e5\u672c \U0001f600\U0001f600\n"
    "aaaa bbbb abab thethe\tthe\x00the 12345 $100 @user |pipe|\n"
) * 20
RULES = 80


@pytest.fixture(scope="module")
def trained(tmp_path_factory):
    path = tmp_path_factory.mktemp("corpus") / "mixed.txt"
    path.write_text(TRAINING_TEXT, encoding="utf-8")
    tokenizer = BytePairEncoder()
    tokenizer.train(str(path), RULES, False)
    assert tokenizer.decode([256 + RULES - 1]) and not tokenizer.decode([256 + RULES])
    return tokenizer


# Pieces of the training text, so that the learned rules apply often, mixed
# with arbitrary text; about one string in five gets a lone surrogate.
FRAGMENTS = [
    "the", " the", "thethe", "aaaa", "aaa", "abab", " fox", "dog", "h\u00e9llo",
    "\u65e5\u672c", "\u8a9e", "\U0001f600", "\x00", "\n", ",", ".", " ", "\t", "|", "1234",
]
SURROGATES = st.characters(min_codepoint=0xD800, max_codepoint=0xDFFF, categories=["Cs"])


@st.composite
def texts(draw, surrogates=True):
    parts = st.one_of(st.sampled_from(FRAGMENTS), st.text(max_size=3))
    text = "".join(draw(st.lists(parts, max_size=25)))
    if surrogates and draw(st.integers(0, 4)) == 0:
        at = draw(st.integers(0, len(text)))
        text = text[:at] + draw(SURROGATES) + text[at:]
    return text


@settings(max_examples=200, deadline=None)
@given(text=texts())
def test_encode_round_trips_any_text_and_refuses_surrogates(trained, text):
    untrained = BytePairEncoder()
    if has_surrogate(text):
        for tokenizer in (untrained, trained):
            with pytest.raises(TypeError):
                tokenizer.encode(text)
        return
    data = list(text.encode())
    assert untrained.encode(text) == data
    assert untrained.decode(data) == data
    tokens = trained.encode(text)
    assert all(0 <= token < 256 + RULES for token in tokens)
    assert len(tokens) <= len(data)
    assert trained.decode(tokens) == data


@settings(max_examples=200, deadline=None)
@given(
    left=texts(surrogates=False),
    right=texts(surrogates=False),
    delimiter=st.sampled_from("\n,.;!?"),
)
def test_encoding_is_cut_at_delimiters(trained, left, right, delimiter):
    # A delimiter is a word of its own in any valid UTF-8 corpus, so no
    # learned token holds it next to another byte: the encoding of a text
    # splits there into the encodings of the two sides.
    assert trained.encode(left + delimiter + right) == (
        trained.encode(left) + [ord(delimiter)] + trained.encode(right)
    )


TOKEN_IDS = st.one_of(
    st.integers(0, 256 + RULES + 20),
    st.integers(INT32_MIN, INT32_MAX),
    st.integers(),
    st.sampled_from([INT32_MIN, INT32_MAX, INT32_MIN - 1, INT32_MAX + 1, 2**64, -(2**64)]),
)


@settings(max_examples=200, deadline=None)
@given(tokens=st.lists(TOKEN_IDS, max_size=40))
def test_decode_any_integers(trained, tokens):
    for tokenizer, known in ((BytePairEncoder(), 256), (trained, 256 + RULES)):
        if not all(map(is_int32, tokens)):
            with pytest.raises(TypeError):
                tokenizer.decode(tokens)
            continue
        result = tokenizer.decode(tokens)
        assert all(type(value) is int and 0 <= value <= 255 for value in result)
        pieces = [tokenizer.decode([token]) for token in tokens]
        assert result == [value for piece in pieces for value in piece]
        for token, piece in zip(tokens, pieces):
            assert bool(piece) == (0 <= token < known), token
            if 0 <= token < 256:
                assert piece == [token]


def cycles_or_none(value):
    """The int32 that train takes `value` for, or None if it refuses it."""
    if isinstance(value, float):
        return None
    try:
        number = int(value)
    except (TypeError, ValueError):
        return None
    return number if is_int32(number) else None


CYCLES = st.one_of(
    st.integers(-3, 3),
    st.integers(INT32_MIN, INT32_MAX),
    st.integers(),
    st.sampled_from([INT32_MIN, INT32_MAX, INT32_MIN - 1, INT32_MAX + 1]),
    st.booleans(),
    st.floats(),
    st.none(),
    st.from_regex(r"\A\s?[+-]?[0-9]{1,11}\s?\Z"),
    st.text(max_size=4),
    st.binary(max_size=4),
)


@pytest.fixture(scope="module")
def pair_corpora(tmp_path_factory):
    directory = tmp_path_factory.mktemp("pairs")
    (directory / "aaaa").write_text("aaaa")
    (directory / "ab").write_text("ab")  # a single pair: one rule at most
    return str(directory / "aaaa"), str(directory / "ab")


# capfd is a function-scoped fixture; each example reads and clears it.
@settings(
    max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture]
)
@given(cycles=CYCLES)
def test_train_takes_or_refuses_any_cycles_value(pair_corpora, capfd, cycles):
    aaaa, ab = pair_corpora
    tokenizer = BytePairEncoder()
    tokenizer.train(aaaa, 1, False)  # 256 = aa
    capfd.readouterr()

    expected = cycles_or_none(cycles)
    if expected is None:
        with pytest.raises(TypeError):
            tokenizer.train(ab, cycles, False)
    else:
        tokenizer.train(ab, cycles, False)

    learned = expected is not None and expected >= 1
    assert tokenizer.encode("aaab") == ([256, 257] if learned else [256, 97, 98])
    assert tokenizer.decode([256, 257]) == ([97, 97, 97, 98] if learned else [97, 97])
    assert capfd.readouterr().err == (notice(expected, 1) if learned and expected > 1 else "")
    # A refused or empty call used up no id.
    tokenizer.train(ab, 1, False)
    assert tokenizer.encode("aaab") == [256, 257]


# --- large inputs ----------------------------------------------------------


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

HUGE_TRAINING = r"""
import sys
import Tokfen

huge, twin = sys.argv[1:]
big = Tokfen.BytePairEncoder()
big.train(huge, 6, False)
small = Tokfen.BytePairEncoder()
small.train(twin, 6, False)

# zq is the most frequent pair only if the words in the middle and at the
# end, past 4 GiB, were counted; the NUL bytes are one-byte words and give
# no pair, however many there are.
assert big.encode("zq") == [256]
assert big.encode("\x00\x00") == [0, 0]
probe = "xy xy zq zq\nzq \x00zq"
assert big.encode(probe) == small.encode(probe)
assert big.decode(range(256, 270)) == small.decode(range(256, 270))
"""


@pytest.mark.skipif(
    os.environ.get("TOKFEN_HUGE_TESTS") != "1",
    reason="trains on a sparse file over 4 GiB; set TOKFEN_HUGE_TESTS=1",
)
def test_training_on_a_corpus_over_4_gib(tmp_path, capsys):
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
            [sys.executable, "-c", HUGE_TRAINING, str(huge), str(twin)],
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
