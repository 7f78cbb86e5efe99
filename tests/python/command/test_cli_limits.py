"""The tokfen command against hostile inputs: crafted models with huge
tokens, runs with no place to cut, absurd thread counts, signals and
outputs that fail. Memory bounds are checked by running the command under
an address-space limit far below what holding the data whole would take."""

import array
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time

import pytest

from Tokfen import BytePairEncoder
from model_files import model_bytes

TOKFEN = shutil.which("tokfen", path=os.path.dirname(sys.executable)) or shutil.which("tokfen")
pytestmark = pytest.mark.skipif(TOKFEN is None, reason="the tokfen command is not installed")

MiB = 1 << 20
# The command needs a few tens of MB for any of these inputs; holding one
# of them whole (a token, a block's bytes, a run's encoding) needs more.
MEMORY_LIMIT = 128 * MiB


def under_memory_limit(limit=MEMORY_LIMIT):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return apply


def tokfen(*args, stdin=b"", limit=MEMORY_LIMIT):
    return subprocess.run(
        [TOKFEN, *map(str, args)], input=stdin, capture_output=True, timeout=120, preexec_fn=under_memory_limit(limit)
    )


def doubling_rules(count):
    """Rule k joins token 255 + k with itself: token 255 + k holds 2^k bytes of 'a'."""
    return [(97, 97)] + [(255 + k, 255 + k) for k in range(1, count)]


def doubling_ids(length, count):
    """The ids of `length` bytes of 'a' under doubling_rules(count): as many
    of the longest token as fit, then one token per binary digit of the rest,
    longest first (each rule's pass pairs tokens from the left)."""
    longest = 1 << count
    ids = [255 + count] * (length // longest)
    for k in reversed(range(count)):
        if length & (1 << k):
            ids.append(97 if k == 0 else 255 + k)
    return ids


@pytest.fixture
def doubling_model(tmp_path):
    def write(count):
        path = tmp_path / f"doubling-{count}.tok"
        path.write_bytes(model_bytes(rules=doubling_rules(count)))
        return path

    return write


def test_doubling_ids_are_the_module_encoding(doubling_model):
    encoder = BytePairEncoder()
    encoder.load(doubling_model(6))
    for length in (0, 1, 63, 64, 65, 1000):
        assert encoder.encode("a" * length) == doubling_ids(length, 6), length


def test_info_shows_tokens_of_gigabytes_without_building_them(doubling_model):
    result = tokfen("info", doubling_model(31))
    assert result.returncode == 0, result.stderr
    assert f'       286  2147483648 bytes  "{"a" * 48}" ... (2147483648 bytes in all)\n' in result.stdout.decode()


def test_decode_streams_tokens_of_megabytes(doubling_model, tmp_path):
    # 40 ids of a 4 MiB token: 160 MiB of output, more than the limit.
    ids = tmp_path / "ids.u32"
    ids.write_bytes(struct.pack("<40I", *[277] * 40))
    out = tmp_path / "out.bin"
    result = tokfen("decode", "--model", doubling_model(22), "--format", "u32", "--output", out, ids)
    assert result.returncode == 0, result.stderr
    assert out.stat().st_size == 40 * 4 * MiB
    with open(out, "rb") as decoded:
        while block := decoded.read(8 * MiB):
            assert block.count(b"a") == len(block)


def read_u16(path):
    ids = array.array("H")
    ids.frombytes(path.read_bytes())
    assert sys.byteorder == "little" or ids.byteswap() is None
    return ids.tolist()


@pytest.mark.parametrize(
    "rules, text, expected",
    [
        # A run of a learned pair, with no place to cut in 24 MiB.
        ([(32, 32)], b" " * (24 * MiB), [256] * (12 * MiB)),
        # Tokens of up to 1 MiB, and a run of 12 MiB that they all fit.
        (doubling_rules(20), b"a" * (12 * MiB + 5), doubling_ids(12 * MiB + 5, 20)),
        # Tokens of up to 16 MiB: too long to cut a run safely, so a run is
        # read whole, which a run within the limit may be.
        (doubling_rules(24), b"b" + b"a" * (3 * MiB + 7) + b"b", [98] + doubling_ids(3 * MiB + 7, 24) + [98]),
    ],
    ids=["learned-pair", "megabyte-tokens", "too-long-to-cut"],
)
def test_encode_runs_with_no_place_to_cut_in_bounded_memory(tmp_path, rules, text, expected):
    model = tmp_path / "m.tok"
    model.write_bytes(model_bytes(rules=rules))
    source = tmp_path / "run.txt"
    source.write_bytes(text)
    out = tmp_path / "ids.u16"
    result = tokfen("encode", "--model", model, "--format", "u16", "--output", out, source)
    assert result.returncode == 0, result.stderr
    assert read_u16(out) == expected


def test_a_run_too_long_for_a_model_of_long_tokens_is_refused(doubling_model, tmp_path):
    source = tmp_path / "run.txt"
    source.write_bytes(b"b" + b"a" * (16 * MiB + 1))
    out = tmp_path / "ids.txt"
    result = tokfen("encode", "--model", doubling_model(24), "--output", out, source)
    err = result.stderr.decode()
    assert result.returncode == 1, err
    assert err.startswith("tokfen: cannot encode the input: more than 16 MiB from byte 1 on") and err.count("\n") == 1
    assert err.endswith(f": {source}\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["doubling-24.tok", "run.txt"]


def test_threads_beyond_the_cores_cost_nothing_for_a_small_input(doubling_model):
    one = tokfen("encode", "--model", doubling_model(4), "--threads", 1, stdin=b"aaaa bbb aaaaaa")
    many = tokfen("encode", "--model", doubling_model(4), "--threads", 1000, stdin=b"aaaa bbb aaaaaa")
    assert one.returncode == many.returncode == 0, many.stderr
    expected = doubling_ids(4, 4) + [32, 98, 98, 98, 32] + doubling_ids(6, 4)
    assert many.stdout == one.stdout == (" ".join(map(str, expected)) + "\n").encode()


def start_encoding_from_a_pipe(model, out, **popen):
    """A tokfen encode reading from a pipe that stays open, with its
    temporary output created (so the command is well under way)."""
    child = subprocess.Popen(
        [TOKFEN, "encode", "--model", model, "--output", out],
        stdin=subprocess.PIPE,
        stderr=subprocess.PIPE,
        **popen,
    )
    child.stdin.write(b"aaaa bbb " * 1000)
    child.stdin.flush()
    deadline = time.monotonic() + 30
    while not any(p.name.startswith(f".{out.name}.tmp") for p in out.parent.iterdir()):
        assert child.poll() is None and time.monotonic() < deadline, "the command did not start its output"
        time.sleep(0.01)
    return child


@pytest.mark.parametrize("stop", ["SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE", "SIGXFSZ"])
def test_a_stop_signal_removes_the_partial_output(doubling_model, tmp_path, stop):
    model = doubling_model(4)
    out = tmp_path / "ids.txt"
    out.write_text("old ids")
    child = start_encoding_from_a_pipe(model, out)
    number = getattr(signal, stop)
    child.send_signal(number)
    assert child.wait(timeout=30) == 128 + number
    assert child.stderr.read() == f"tokfen: interrupted by {stop}\n".encode()
    child.stdin.close()
    child.stderr.close()
    assert out.read_text() == "old ids"
    assert sorted(p.name for p in tmp_path.iterdir()) == [model.name, "ids.txt"]


def test_a_signal_ignored_at_start_stays_ignored(doubling_model, tmp_path):
    # As under nohup: SIGHUP does not stop the command.
    out = tmp_path / "ids.txt"
    ignore_hangups = lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN)  # noqa: E731
    child = start_encoding_from_a_pipe(doubling_model(4), out, preexec_fn=ignore_hangups)
    child.send_signal(signal.SIGHUP)
    _, err = child.communicate(timeout=30)
    assert child.returncode == 0, err
    assert out.read_text() == " ".join(["257 32 98 98 98 32"] * 1000) + "\n"


def test_ctrl_c_stops_decoding_inside_one_huge_token(doubling_model):
    # One id of 2 GiB, decoded to a pipe: the command stops part-way
    # through the token, in bounded memory.
    child = subprocess.Popen(
        [TOKFEN, "decode", "--model", doubling_model(31)],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        preexec_fn=under_memory_limit(),
    )
    child.stdin.write(b"286")
    child.stdin.close()
    received = len(child.stdout.read(MiB))
    child.send_signal(signal.SIGINT)
    while block := child.stdout.read(MiB):
        received += len(block)
    assert child.wait(timeout=30) == 130, child.stderr.read()
    assert child.stderr.read() == b"tokfen: interrupted by SIGINT\n"
    assert MiB <= received < 1 << 31
    child.stdout.close()
    child.stderr.close()


def limit_file_size(size):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

    return apply


@pytest.mark.parametrize("to_file", [False, True], ids=["standard-output", "output-file"])
def test_a_file_size_limit_is_a_write_error(doubling_model, tmp_path, to_file):
    out = tmp_path / "ids.txt"
    args = [TOKFEN, "encode", "--model", doubling_model(4)] + (["--output", str(out)] if to_file else [])
    with open(tmp_path / "stdout.txt", "wb") as stdout:
        result = subprocess.run(
            args, input=b"aaaa bbb " * 100000, stdout=stdout, stderr=subprocess.PIPE, preexec_fn=limit_file_size(4096)
        )
    err = result.stderr.decode()
    assert result.returncode == 1, err
    if to_file:
        assert err == f"tokfen: File too large: {out}\n"
        assert not out.exists() and not [p for p in tmp_path.iterdir() if ".tmp" in p.name]
    else:
        assert err == "tokfen: cannot write the output (File too large): standard output\n"


@pytest.mark.parametrize(
    "args",
    [["info", "{model}"], ["encode", "--model", "{model}"], ["decode", "--model", "{model}"]],
    ids=["info", "encode", "decode"],
)
def test_a_full_device_is_a_write_error(doubling_model, args):
    model = str(doubling_model(4))
    with open("/dev/full", "wb") as full:
        result = subprocess.run(
            [TOKFEN, *[a.format(model=model) for a in args]], input=b"258 32 98", stdout=full, stderr=subprocess.PIPE
        )
    assert result.returncode == 1
    assert result.stderr == b"tokfen: cannot write the output (No space left on device): standard output\n"


@pytest.mark.parametrize("read_first", [0, 100], ids=["closed-at-once", "closed-after-100-bytes"])
def test_a_closed_pipe_ends_the_command_with_one_line(doubling_model, tmp_path, read_first):
    source = tmp_path / "input.txt"
    source.write_bytes(b"aaaa bbb " * 500000)
    child = subprocess.Popen(
        [TOKFEN, "encode", "--model", doubling_model(4), source], stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    child.stdout.read(read_first)
    child.stdout.close()
    _, err = child.communicate(timeout=60)
    assert child.returncode == 1, err
    assert err == b"tokfen: cannot write the output (Broken pipe): standard output\n"
