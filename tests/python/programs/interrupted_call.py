"""Starts a long call, prints "ready" just before it, and prints "interrupted"
if a KeyboardInterrupt (the test sends SIGINT) ended it with the rules learned
before the call unchanged.

Arguments: the call ("reading": training on /dev/zero; "merging": training
for 2**31 - 1 cycles on 4 MB of random hex digits; "batch": a large encode_batch on
2 threads; "iterator": training from an endless iterator; "matching": encoding
with a split pattern that backtracks for minutes, within the text's budget;
"fifo_train", "fifo_load", "fifo_tiktoken", "fifo_hf": training on, loading or
importing a FIFO whose one writer, this program, stays silent), then a corpus,
first trained on for 5 cycles."""

import os
import sys

import Tokfen

case = sys.argv[1]
t = Tokfen.BytePairEncoder()
t.train(sys.argv[2], 5, False)
before = t.merges
if case == "merging":
    path = sys.argv[2] + ".hex"
    with open(path, "w") as out:
        out.write(os.urandom(2_000_000).hex())
if case == "matching":
    nested = Tokfen.BytePairEncoder()
    nested.train_from_iterator(["ab"], 1, pattern=r"(a+)+b|.")
if case.startswith("fifo_"):
    fifo = sys.argv[2] + ".fifo"
    os.mkfifo(fifo)
    silent_writer = os.open(fifo, os.O_RDWR)
print("ready", flush=True)
try:
    if case == "reading":
        t.train("/dev/zero", 10, False)
    elif case == "merging":
        t.train(path, 2**31 - 1, False)
    elif case == "batch":
        text = open(sys.argv[2]).read() * 20
        t.encode_batch([text] * 40, threads=2)
    elif case == "iterator":

        def endless():
            while True:
                yield "more words and more words " * 100

        t.train_from_iterator(endless(), 10)
    elif case == "matching":
        nested.encode(("a" * 14 + "c") * 300_000)
    elif case == "fifo_train":
        t.train(fifo, 10, False)
    elif case == "fifo_load":
        t.load(fifo)
    elif case == "fifo_tiktoken":
        Tokfen.BytePairEncoder.from_tiktoken(fifo, word_rule="gpt2")
    elif case == "fifo_hf":
        Tokfen.BytePairEncoder.from_hf(fifo)
except KeyboardInterrupt:
    assert t.merges == before
    print("interrupted", flush=True)
