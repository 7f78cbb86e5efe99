"""Trains on a generated corpus with progress=True or False, so that a test can
see what reaches standard error when it is a pipe or a terminal.

Arguments: "true" or "false" (the progress argument), then the call:
"iterator", "counts" or "count_words"."""

import sys

import Tokfen

progress = sys.argv[1] == "true"
texts = [f"word{i % 97} other{i % 13} text{i % 7}" for i in range(3000)]
t = Tokfen.BytePairEncoder()
if sys.argv[2] == "iterator":
    t.train_from_iterator(texts, 50, progress=progress)
elif sys.argv[2] == "counts":
    t.train_from_counts(Tokfen.BytePairEncoder.count_words(texts), 50, progress=progress)
else:
    Tokfen.BytePairEncoder.count_words(texts, progress=progress)
