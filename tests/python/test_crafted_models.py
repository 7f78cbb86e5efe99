"""Models and ids a stranger may hand over: every one is refused with a
ValueError or answered in memory proportional to the work asked, through
load, pickle, decode and the training log."""

import pickle
import subprocess
import sys

import pytest

from Tokfen import BytePairEncoder
from model_files import model_bytes

# Address space for a child interpreter: room for Python and a few hundred
# MB of work, far below what any of the faults would take.
MEMORY_LIMIT = 1 << 30


def doubling(count):
    """Rule 0 joins "a" with itself and rule k joins token 255 + k with
    itself: token 256 + k stands for 2^(k + 1) bytes."""
    return model_bytes(rules=[(97, 97)] + [(255 + k, 255 + k) for k in range(1, count)])


class Forged:
    """Pickles as a BytePairEncoder whose state is the given bytes, as a
    pickle from elsewhere may be."""

    def __init__(self, state):
        self.state = state

    def __reduce__(self):
        return BytePairEncoder.__new__, (BytePairEncoder,), self.state


def run_limited(code, *args):
    """Runs `code` in a fresh interpreter whose address space is limited."""
    limited = (
        "import resource\n"
        f"resource.setrlimit(resource.RLIMIT_AS, ({MEMORY_LIMIT}, {MEMORY_LIMIT}))\n" + code
    )
    result = subprocess.run([sys.executable, "-c", limited, *map(str, args)], capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result


@pytest.mark.parametrize("count", [32, 33, 40, 63, 64, 65])
def test_tokens_beyond_the_bound_are_refused_by_load_and_pickle(tmp_path, count):
    path = tmp_path / "crafted.tok"
    path.write_bytes(doubling(count))
    encoder = BytePairEncoder()
    encoder.train_from_iterator(["the cat sat"], 3)
    before = encoder.merges
    reason = "rule 31 makes a token of 4294967296 bytes, longer than the 4294967294 a token may hold"
    with pytest.raises(ValueError, match=f"^{path} is not a valid Tokfen model: {reason}$"):
        encoder.load(path)
    assert encoder.merges == before
    state = pickle.dumps(Forged(doubling(count)))
    with pytest.raises(ValueError, match=f"^the pickled state is not a valid Tokfen model: {reason}$"):
        pickle.loads(state)


def test_huge_tokens_within_the_bound_decode_or_fail_cleanly(tmp_path):
    # 31 rules make a token of 2^31 bytes: it loads, a short decode of small
    # tokens works, and outputs beyond the memory there is are MemoryError
    # naming their size, never a wrapped length.
    path = tmp_path / "crafted.tok"
    path.write_bytes(doubling(31))
    code = """
import sys, Tokfen
t = Tokfen.BytePairEncoder()
t.load(sys.argv[1])
assert t.vocab_size == 287
assert t.decode([259, 97]) == [97] * 17
for ids in ([286, 286], [285] * 3):
    try:
        t.decode(ids)
        raise SystemExit("decoded gigabytes under the limit")
    except MemoryError as error:
        assert "the ids stand for" in str(error), error
try:
    t.decode_batch([[286, 286]])
    raise SystemExit("decoded gigabytes under the limit")
except MemoryError:
    pass
"""
    run_limited(code, path)


@pytest.mark.parametrize(
    "content",
    [
        pytest.param(None, id="/dev/zero"),
        pytest.param(b"plain text, not a model\n" * (1 << 16), id="large text file"),
        pytest.param(model_bytes(rules=[(97, 98)], section=1 << 60), id="header announcing 2^60 bytes"),
        pytest.param(model_bytes(count=2**31 - 256, section=2**32), id="huge claimed count"),
    ],
)
def test_a_model_file_is_judged_by_its_header_before_it_is_read(tmp_path, content):
    if content is None:
        path = "/dev/zero"
    else:
        path = tmp_path / "not-a-model"
        path.write_bytes(content)
    code = """
import sys, Tokfen
t = Tokfen.BytePairEncoder()
try:
    t.load(sys.argv[1])
    raise SystemExit("loaded")
except ValueError as error:
    sys.stderr.write(str(error))
"""
    refusal = run_limited(code, path).stderr.decode()
    assert refusal.startswith(f"{path} is not a valid Tokfen model: ")
    assert "wrong magic" in refusal or "cut short" in refusal


def test_the_training_log_shows_long_tokens_by_their_start_and_length(run_python):
    # A word of 4096 letters trains into tokens of 2, 4, ... 4096 letters.
    code = """
import Tokfen
Tokfen.BytePairEncoder().train_from_iterator(["a" * 4096], 12, True)
"""
    lines = run_python(code).stderr.decode().splitlines()
    assert len(lines) == 12
    short = "a" * 128
    assert lines[6] == (
        f"[INFO]::NEW_TOKEN_262   : Merged Pair {{ 261  ,  261  }} : {{{'a' * 64}, {'a' * 64}}} -> {short}"
    )
    full = "a" * 256
    assert lines[7].endswith(f"{{{short}, {short}}} -> {full}")
    assert lines[8].endswith(f"{{{full}, {full}}} -> {full}...(512 bytes)")
    assert lines[11].endswith(f"{{{full}...(2048 bytes), {full}...(2048 bytes)}} -> {full}...(4096 bytes)")
