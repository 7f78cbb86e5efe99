"""Takes every block malloc can still hand out under a cap on the address
space, so that the tokenizer's next allocation, however small, fails; the call
must raise MemoryError, and once the blocks are freed the instance must hold
what it held before and still work.

Arguments: the operation ("encode", "decode", "train" or "train-long-name"),
"warm" (a C++ exception was already thrown and caught on this thread) or
"cold", and the directory of corpora that memory_one_call.py takes."""

import ctypes
import os
import sys

import Tokfen
from memory_caps import MiB, cap, snapshot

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
