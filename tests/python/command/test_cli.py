"""The tokfen command, against the module's own results."""

import json
import os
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

TEXT = "the cat sat on the mat; the hat, the bat. ünïcödé 日本語 (été)\n" * 40
OTHER = "a second corpus with other words, other words again\n" * 30


def tokfen(*args, stdin=b"", check=True):
    result = subprocess.run([TOKFEN, *map(str, args)], input=stdin, capture_output=True, timeout=120)
    if check:
        assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result


@pytest.fixture
def files(tmp_path):
    def write(name, content):
        path = tmp_path / name
        path.write_bytes(content.encode() if isinstance(content, str) else content)
        return path

    return write


@pytest.fixture
def model(files, tmp_path):
    corpus = files("corpus.txt", TEXT)
    path = tmp_path / "model.tok"
    tokfen("train", corpus, "--merges", 120, "--output", path)
    encoder = BytePairEncoder()
    encoder.load(path)
    return path, encoder


def test_train_on_one_file_writes_what_the_module_saves(files, tmp_path):
    corpus = files("corpus.txt", TEXT)
    tokfen("train", corpus, "--merges", 200, "--output", tmp_path / "cli.tok")
    encoder = BytePairEncoder()
    encoder.train(str(corpus), 200, False)
    encoder.save(tmp_path / "module.tok")
    assert (tmp_path / "cli.tok").read_bytes() == (tmp_path / "module.tok").read_bytes()


def test_train_counts_each_file_as_its_own_text(files, tmp_path):
    first, second = files("a.txt", TEXT), files("b.txt", OTHER)
    tokfen("train", first, second, "--merges", 150, "--output", tmp_path / "m.tok")
    loaded = BytePairEncoder()
    loaded.load(tmp_path / "m.tok")
    expected = BytePairEncoder()
    expected.train_from_iterator([TEXT.encode(), OTHER.encode()], 150)
    assert loaded.merges == expected.merges


def test_verbose_writes_exactly_the_module_log(files, tmp_path, run_python):
    corpus = files("corpus.txt", "aaaa bbbb aaaa abab\n" * 5)
    cli = tokfen("train", corpus, "--merges", 50, "--output", tmp_path / "m.tok", "--verbose")
    module = run_python("import sys, Tokfen; Tokfen.BytePairEncoder().train(sys.argv[1], 50, True)", corpus)
    assert cli.stderr == module.stderr
    assert b"NEW_TOKEN_256" in cli.stderr and b"Finishing gracefully" in cli.stderr


def test_progress_modes(files, tmp_path):
    corpus = files("corpus.txt", TEXT + " ".join(f"w{k}x{k % 7}" for k in range(20000)))
    out = tmp_path / "m.tok"
    assert tokfen("train", corpus, "--merges", 100, "--output", out).stderr == b""  # auto, not a terminal
    assert tokfen("train", corpus, "--merges", 100, "--output", out, "--progress", "none").stderr == b""
    bar = tokfen("train", corpus, "--merges", 100, "--output", out, "--progress", "bar").stderr.decode()
    assert "\rreading" in bar and "\rmerging" in bar and "100/100 rules" in bar
    json_lines = tokfen("train", corpus, "--merges", 100, "--output", out, "--progress", "json").stderr
    lines = [json.loads(line) for line in json_lines.decode().splitlines()]
    finals = {line["stage"]: line for line in lines if line["final"]}
    assert finals["reading"]["done"] == finals["reading"]["total"] == corpus.stat().st_size
    assert finals["merging"]["done"] == finals["merging"]["total"] == 100
    assert {"seconds_left", "mb_per_s"} <= set(finals["reading"])


def test_encode_gives_the_module_ids_in_every_format(model, files):
    path, encoder = model
    inputs = [
        files("one.txt", TEXT),
        files("two.txt", "the cat\n"),
        files("empty.txt", ""),
        files("raw.bin", b"\xff\xfe the \x80 cat"),
    ]
    expected = [encoder.encode_bytes(p.read_bytes()) for p in inputs]
    text = tokfen("encode", "--model", path, *inputs).stdout.decode()
    assert text == "".join(" ".join(map(str, ids)) + "\n" for ids in expected)
    flat = [i for ids in expected for i in ids]
    for fmt, code in (("u16", "H"), ("u32", "I")):
        for threads in (1, 2):
            raw = tokfen("encode", "--model", path, "--format", fmt, "--threads", threads, *inputs).stdout
            assert list(struct.unpack(f"<{len(flat)}{code}", raw)) == flat
    line = " ".join(map(str, encoder.encode(TEXT))) + "\n"
    assert tokfen("encode", "--model", path, stdin=TEXT.encode()).stdout.decode() == line
    assert tokfen("encode", "--model", path, "-", stdin=TEXT.encode()).stdout.decode() == line


def test_encoded_ids_load_with_numpy(model, files, tmp_path):
    numpy = pytest.importorskip("numpy")
    path, encoder = model
    tokfen("encode", "--model", path, "--format", "u16", "--output", tmp_path / "ids.u16", files("t.txt", TEXT))
    assert numpy.fromfile(tmp_path / "ids.u16", dtype=numpy.uint16).tolist() == encoder.encode(TEXT)


def test_decode_reads_every_format(model):
    path, encoder = model
    ids = encoder.encode(TEXT) + [99999, -1]  # unknown ids add nothing
    assert tokfen("decode", "--model", path, stdin=" ".join(map(str, ids)).encode()).stdout == TEXT.encode()
    assert tokfen("decode", "--model", path, stdin=b"\n 116  104\t\n").stdout == b"th"
    u32 = struct.pack(f"<{len(ids)}I", *[i & 0xFFFFFFFF for i in ids])
    assert tokfen("decode", "--model", path, "--format", "u32", stdin=u32).stdout == TEXT.encode()
    u16 = struct.pack(f"<{len(ids) - 2}H", *ids[:-2])
    assert tokfen("decode", "--model", path, "--format", "u16", stdin=u16).stdout == TEXT.encode()


def test_info_describes_the_model(model):
    path, encoder = model
    out = tokfen("info", path).stdout.decode()
    assert "format version: 1\n" in out
    assert f"rules: {len(encoder.merges)}\n" in out
    assert f"vocabulary size: {encoder.vocab_size} ids" in out
    assert "longest tokens:" in out


def big_model(tmp_path):
    """A model of 65,300 rules (ids beyond 65535)."""
    path = tmp_path / "big.tok"
    path.write_bytes(model_bytes(rules=[(97, 98)] + [(255 + k, 98) for k in range(1, 65300)]))
    return path


def failures(tmp_path, model_path):
    (tmp_path / "bad.tok").write_bytes(b"not a model")
    missing = tmp_path / "missing.txt"
    return [
        # (arguments, stdin, exit status, message)
        ([], b"", 2, "A subcommand is required"),
        (["frobnicate"], b"", 2, "A subcommand is required"),
        (["train", "x.txt", "--output", "m.tok"], b"", 2, "--merges is required"),
        (["encode", "--model", model_path, "--format", "u8"], b"", 2, "u8 not in"),
        (["encode", "--model", model_path, "--threads", "-1"], b"", 2, "--threads"),
        (["train", missing, "--merges", "3", "--output", tmp_path / "m.tok"], b"", 1,
         f"tokfen: cannot open the file: {missing}"),
        (["encode", "--model", tmp_path / "missing.tok"], b"", 1,
         f"tokfen: No such file or directory: {tmp_path / 'missing.tok'}"),
        (["encode", "--model", tmp_path / "bad.tok"], b"", 1, "tokfen: not a valid Tokfen model (it does not start"),
        (["encode", "--model", model_path, tmp_path], b"", 1, f"tokfen: the input is a directory: {tmp_path}"),
        (["encode", "--model", big_model(tmp_path), "--format", "u16"], b"x", 1, "beyond what u16 holds"),
        (["encode", "--model", model_path, "--output", tmp_path / "no" / "ids"], b"x", 1,
         f"tokfen: No such file or directory: {tmp_path / 'no' / 'ids'}"),
        (["decode", "--model", model_path], b"12 x3 4", 1, "tokfen: not an id in the 32-bit signed range: 'x3'"),
        (["decode", "--model", model_path], b"99999999999", 1, "not an id"),
        (["decode", "--model", model_path, "--format", "u32"], b"\x01\x00\x00", 1, "ends inside an id"),
        (["info", tmp_path / "bad.tok"], b"", 1, "not a valid Tokfen model"),
        # The output is checked before any work: here before the corpus is read.
        (["train", missing, "--merges", "3", "--output", tmp_path / "no" / "m.tok"], b"", 1,
         f"tokfen: No such file or directory: {tmp_path / 'no' / 'm.tok'}"),
        (["decode", "--model", model_path, "--output", tmp_path / "no" / "out"], b"1", 1,
         f"tokfen: No such file or directory: {tmp_path / 'no' / 'out'}"),
        # Bad input is shown escaped, never with its control bytes.
        (["decode", "--model", model_path], b"12 \x1b[2J\x07\xff 4", 1,
         "tokfen: not an id in the 32-bit signed range: '\\x1b[2J\\x07\\xff': standard input"),
    ]


def test_failures_exit_with_their_status_and_one_line(model, tmp_path):
    for args, stdin, status, message in failures(tmp_path, model[0]):
        result = tokfen(*args, stdin=stdin, check=False)
        err = result.stderr.decode()
        assert result.returncode == status, (args, err)
        assert message in err, (args, err)
        if status == 1:
            assert err.count("\n") == 1 and err.startswith("tokfen: "), err
        else:
            assert "Usage:" in err, err


def test_an_error_leaves_no_partial_output(model, files, tmp_path):
    out = tmp_path / "ids.txt"
    out.write_text("old ids")
    inputs = [files("a.txt", TEXT), tmp_path / "gone.txt"]
    result = tokfen("encode", "--model", model[0], "--output", out, *inputs, check=False)
    assert result.returncode == 1
    assert out.read_text() == "old ids"
    assert [p.name for p in tmp_path.iterdir() if "ids" in p.name] == ["ids.txt"]


def test_ctrl_c_stops_encoding_and_removes_the_partial_output(model, tmp_path):
    out = tmp_path / "ids.u32"
    command = [TOKFEN, "encode", "--model", model[0], "--format", "u32", "--output", out, "/dev/zero"]
    child = subprocess.Popen(command, stderr=subprocess.PIPE)
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)
    _, err = child.communicate(timeout=30)
    assert child.returncode == 128 + signal.SIGINT, err
    assert b"tokfen: interrupted" in err
    assert not [p for p in tmp_path.iterdir() if "ids" in p.name]


@pytest.mark.skipif(sys.platform == "win32", reason="FIFOs are POSIX")
@pytest.mark.parametrize(
    "args, writer_ends",
    [
        (["import", "--tiktoken", "{fifo}", "--word-rule", "gpt2", "--output", "{out}"], False),
        # The same Ctrl-C may end the writer too: the input then stops short.
        (["import", "--tiktoken", "{fifo}", "--word-rule", "gpt2", "--output", "{out}"], True),
        (["import", "--hf", "{fifo}", "--output", "{out}"], False),
        (["export", "{fifo}", "--format", "hf", "--output", "{out}"], False),
        (["export", "{fifo}", "--format", "tiktoken", "--output", "{out}"], True),
        (["train", "{fifo}", "--merges", "10", "--output", "{out}"], False),
    ],
)
def test_ctrl_c_stops_a_read_from_a_silent_fifo_and_keeps_the_output(tmp_path, args, writer_ends):
    fifo = tmp_path / "input.fifo"
    os.mkfifo(fifo)
    out = tmp_path / "out"
    out.write_text("old output")
    writer = os.open(fifo, os.O_RDWR)  # connected, and silent
    try:
        child = subprocess.Popen([TOKFEN, *(a.format(fifo=fifo, out=out) for a in args)], stderr=subprocess.PIPE)
        try:
            time.sleep(0.5)  # reading by now
            child.send_signal(signal.SIGINT)
            if writer_ends:
                os.close(writer)
                writer = None
            _, err = child.communicate(timeout=20)
        finally:
            child.kill()
    finally:
        if writer is not None:
            os.close(writer)
    assert child.returncode == 128 + signal.SIGINT, err
    assert err == b"tokfen: interrupted by SIGINT\n"
    assert out.read_text() == "old output"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["input.fifo", "out"]
