"""Encodes a batch on 2 threads while another thread samples the process's
thread count from /proc/self/task; fails unless a helper thread was seen
beside the main thread and the watcher.

Argument: a text file, both the corpus (100 cycles) and the text encoded."""

import os
import sys
import threading

import Tokfen

t = Tokfen.BytePairEncoder()
t.train(sys.argv[1], 100, False)
texts = [open(sys.argv[1]).read()] * 200
seen = []


def watch():
    while not done.is_set():
        seen.append(len(os.listdir("/proc/self/task")))


done = threading.Event()
watcher = threading.Thread(target=watch)
watcher.start()
t.encode_batch(texts, threads=2)
done.set()
watcher.join()
assert max(seen) >= 3, seen  # main, watcher and a helper
