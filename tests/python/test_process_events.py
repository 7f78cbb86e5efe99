"""What a serving process does around a tokenizer: exit while daemon threads
are inside calls, and fork while other threads train or read."""

import subprocess
import sys

import pytest

# Source text that defines CORPUS: words with pairs enough for every training.
CORPUS = 'CORPUS = " ".join(f"w{k * 7919 % 1000}x{k % 13}" for k in range(30000))\n'


def run(code, *args, timeout=120):
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True, timeout=timeout)


@pytest.mark.parametrize(
    "call",
    [
        "t.vocab_size",
        "t.encode(TEXT)",
        "t.encode_batch([TEXT] * 8, threads=2)",
        "t.decode_batch([IDS] * 4, threads=2)",
        "Tokfen.BytePairEncoder().train_from_iterator([TEXT], 100)",
        "t.merges",
    ],
)
def test_the_interpreter_exits_cleanly_with_daemon_threads_inside_calls(call):
    code = f"""
import threading, time, Tokfen
{CORPUS}TEXT = CORPUS * 4
t = Tokfen.BytePairEncoder()
t.train_from_iterator([TEXT], 60)
IDS = t.encode(TEXT)

def loop():
    while True:
        {call}

for _ in range(4):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.3)
"""
    for _ in range(3):
        result = run(code)
        assert result.returncode == 0, result.stderr.decode(errors="replace")[-2000:]
        assert b"terminate" not in result.stderr and b"leaked" not in result.stderr


@pytest.mark.parametrize("others", ["train", "read"])
def test_a_child_forked_at_any_moment_has_a_working_tokenizer(tmp_path, others):
    # Each child loads, encodes on threads and trains on the instance the
    # other threads were using when it was forked; a child that hangs on a
    # lock held at the fork is killed and counted.
    code = CORPUS + """
import os, sys, threading, time, Tokfen
others, path = sys.argv[1], sys.argv[2]
t = Tokfen.BytePairEncoder()
t.train_from_iterator([CORPUS], 60)
t.save(path)
expected = t.encode("the cat sat on the mat")

def train():
    while True:
        t.train_from_iterator([CORPUS], 20)

def read():
    while True:
        t.encode_batch(["the cat sat"] * 4, threads=2)
        t.vocab_size

for _ in range(2):
    threading.Thread(target=train if others == "train" else read, daemon=True).start()
failures = 0
for attempt in range(25):
    time.sleep(0.005)
    pid = os.fork()
    if pid == 0:
        t.load(path)
        loaded = len(t.merges)
        ok = t.encode_batch(["the cat sat on the mat"], threads=2) == [expected]
        t.train_from_iterator(["x y x y"], 2)
        os._exit(0 if ok and len(t.merges) == loaded + 2 else 1)
    deadline = time.time() + 20
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            failures += status != 0
            break
        if time.time() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            failures += 1
            break
        time.sleep(0.002)
print(f"failures={failures}")
"""
    result = run(code, others, tmp_path / "model.tok", timeout=600)
    assert result.returncode == 0, result.stderr.decode(errors="replace")[-2000:]
    assert result.stdout == b"failures=0\n"
