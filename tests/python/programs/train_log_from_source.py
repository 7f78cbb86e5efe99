"""Trains verbosely for 5000 cycles on a file, either by name or as one text
read from it, so that a test can compare the two logs on standard error.

Arguments: "file" (train on the file by name) or "iterator" (train_from_iterator
on its bytes), then the file."""

import sys

import Tokfen

t = Tokfen.BytePairEncoder()
if sys.argv[1] == "file":
    t.train(sys.argv[2], 5000, True)
else:
    t.train_from_iterator([open(sys.argv[2], "rb").read()], 5000, True)
