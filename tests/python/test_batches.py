"""Bulk calls: encode_bytes, encode_batch, decode_batch and encode_to_numpy,
which must give exactly what the single calls give."""

import copy
import gc
import multiprocessing
import os
import subprocess

import pytest

from Tokfen import BytePairEncoder

TEXT = "the cat sat on the mat; the hat, the bat. ünïcödé 日本語 " * 50


@pytest.fixture(scope="module")
def trained(tmp_path_factory):
    path = tmp_path_factory.mktemp("batches") / "corpus.txt"
    path.write_text(TEXT * 4)
    encoder = BytePairEncoder()
    encoder.train(str(path), 150, False)
    return encoder


TEXTS = ["", "the cat", TEXT, "a" * 5000, "hat bat mat " * 300, "日本語"]


@pytest.mark.parametrize("convert", [bytes, bytearray, memoryview])
def test_encode_bytes_matches_encode_for_utf8(trained, convert):
    for text in TEXTS:
        assert trained.encode_bytes(convert(text.encode())) == trained.encode(text)


def test_encode_bytes_takes_any_bytes_and_round_trips(trained):
    data = bytes(range(256)) * 3 + b"\xff\xfe\x80 the cat"
    assert bytes(trained.decode(trained.encode_bytes(data))) == data


@pytest.mark.parametrize("threads", [0, 1, 2, 3, 8])
def test_batches_equal_single_calls(trained, threads):
    items = TEXTS + [text.encode() for text in TEXTS] + [bytearray(b"mixed"), memoryview(b"views")]
    expected = [trained.encode(t) if isinstance(t, str) else trained.encode_bytes(t) for t in items]
    assert trained.encode_batch(items, threads=threads) == expected
    assert trained.encode_batch(iter(items), threads) == expected
    assert trained.decode_batch(expected, threads=threads) == [trained.decode(ids) for ids in expected]
    assert trained.encode_batch([], threads) == []
    assert trained.decode_batch([], threads) == []


REFUSED = [
    ("encode_batch", ("a single str",), {}, TypeError, "not a single str"),
    ("encode_batch", (b"single bytes",), {}, TypeError, "not a single bytes"),
    ("encode_batch", (["ok", 3],), {}, TypeError, "item 1 of texts must be str or bytes, not int"),
    ("encode_batch", (["\udc80"],), {}, UnicodeEncodeError, "surrogates"),
    ("encode_batch", (42,), {}, TypeError, "not iterable"),
    ("encode_batch", (["a"],), {"threads": -1}, ValueError, "threads must be 0"),
    ("encode_batch", (["a"],), {"threads": 1.5}, TypeError, "incompatible"),
    ("decode_batch", ("str",), {}, TypeError, "not a single str"),
    ("decode_batch", ([[1, 2], "ab"],), {}, TypeError, "item 1 of batch"),
    ("decode_batch", ([[2**40]],), {}, TypeError, "item 0 of batch"),
    ("decode_batch", ([[1], [2, 2**40]],), {}, TypeError, r"^item 1 of batch: item 1 of the ids is 1099511627776, out"),
    ("encode_batch_to_numpy", ("a single str",), {}, TypeError, "not a single str"),
    ("encode_batch_to_numpy", (["ok", 3],), {}, TypeError, "item 1 of texts must be str or bytes, not int"),
    ("encode_batch_to_numpy", (["a"],), {"threads": -1}, ValueError, "threads must be 0"),
    ("encode_batch_to_numpy", (["a <|x|>"],), {"disallowed_special": {"<|x|>"}}, ValueError, "disallowed"),
    ("encode_bytes", ("a str",), {}, TypeError, "must be bytes-like"),
    ("encode_bytes", ([1, 2],), {}, TypeError, "must be bytes-like"),
    ("encode_to_numpy", (3,), {}, TypeError, "must be str or bytes-like"),
]


@pytest.mark.parametrize("method, args, kwargs, error, message", REFUSED)
def test_refused_arguments(trained, method, args, kwargs, error, message):
    with pytest.raises(error, match=message):
        getattr(trained, method)(*args, **kwargs)


def test_encode_to_numpy_gives_the_same_ids_as_uint32(trained):
    numpy = pytest.importorskip("numpy")
    for text in TEXTS:
        array = trained.encode_to_numpy(text)
        assert array.dtype == numpy.uint32 and array.ndim == 1
        assert array.tolist() == trained.encode(text)
        assert trained.encode_to_numpy(text.encode()).tolist() == trained.encode(text)


# Many one-line texts are encoded in groups that share one encoder: every
# text's ids must still be its own, whatever group and thread it fell in.
LINES = [f"line {k}: the cat sat{' ' * (k % 4)}on the mat\n" if k % 50 else "" for k in range(6000)] + ["\xff"]


@pytest.mark.parametrize("threads", [1, 2])
def test_batches_of_many_short_texts_equal_single_calls(trained, threads):
    numpy = pytest.importorskip("numpy")
    expected = [trained.encode(text) for text in LINES]
    assert trained.encode_batch(LINES, threads=threads) == expected
    ids, starts = trained.encode_batch_to_numpy(LINES, threads=threads)
    assert ids.dtype == numpy.uint32 and starts.dtype == numpy.int64
    assert len(starts) == len(LINES) + 1 and starts[0] == 0 and starts[-1] == len(ids)
    assert [ids[starts[k]:starts[k + 1]].tolist() for k in range(len(LINES))] == expected


def test_encode_batch_to_numpy_takes_what_encode_batch_takes(trained):
    pytest.importorskip("numpy")
    items = TEXTS + [text.encode() for text in TEXTS] + [bytearray(b"mixed"), memoryview(b"views")]
    ids, starts = trained.encode_batch_to_numpy(iter(items))
    assert [ids[a:b].tolist() for a, b in zip(starts, starts[1:])] == trained.encode_batch(items)
    ids, starts = trained.encode_batch_to_numpy([])
    assert ids.tolist() == [] and starts.tolist() == [0]


def test_batches_encode_allowed_special_tokens_in_every_text(trained):
    pytest.importorskip("numpy")
    encoder = copy.deepcopy(trained)
    encoder.add_special_tokens(["<|end|>"])
    texts = ["the cat<|end|>", "<|end|>", "mat <|end|> hat"] * 3000
    expected = [encoder.encode_special(text, allowed_special="all") for text in texts]
    assert encoder.encode_batch(texts, allowed_special="all") == expected
    ids, starts = encoder.encode_batch_to_numpy(texts, allowed_special={"<|end|>"})
    assert [ids[a:b].tolist() for a, b in zip(starts, starts[1:])] == expected


def test_batches_leave_the_garbage_collector_as_they_found_it(trained):
    # encode_batch holds the collector off while it builds its lists.
    assert gc.isenabled()
    trained.encode_batch(LINES[:100])
    assert gc.isenabled()
    with pytest.raises(ValueError, match="disallowed"):
        trained.encode_batch(["a", "b <|x|>"] * 5000, disallowed_special={"<|x|>"})
    assert gc.isenabled()
    gc.disable()
    try:
        trained.encode_batch(LINES[:100])
        assert not gc.isenabled()
    finally:
        gc.enable()


def test_encode_to_numpy_without_numpy_says_so(run_program):
    assert run_program("numpy_missing").stderr == b"refused"


def _encode_in_child(encoder, queue):
    queue.put(encoder.encode_batch(TEXTS, threads=2))


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_child_forked_after_a_batch_can_run_batches(trained):
    trained.encode_batch(TEXTS * 10, threads=2)  # threads have run in the parent
    context = multiprocessing.get_context("fork")
    queue = context.Queue()
    child = context.Process(target=_encode_in_child, args=(trained, queue))
    child.start()
    result = queue.get(timeout=60)
    child.join(timeout=60)
    assert child.exitcode == 0
    assert result == trained.encode_batch(TEXTS)


def test_two_threads_are_used(trained, program_command):
    # Not a timing: a batch on 2 threads must keep 2 threads alive at once,
    # which the process's thread count shows while it runs.
    if not os.path.isdir("/proc/self/task"):
        pytest.skip("needs /proc")
    path = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "python.md")
    subprocess.run(program_command("batch_thread_count", path), check=True, timeout=120)
