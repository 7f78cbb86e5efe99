"""Trains one new tokenizer several times in a row, so that a test can read
exactly what training writes to standard error.

Arguments: one "filename|cycles|verbose" per train call, in order, where
verbose is "1" or "0"."""

import sys

import Tokfen

tokenizer = Tokfen.BytePairEncoder()
for call in sys.argv[1:]:
    filename, cycles, verbose = call.split("|")
    tokenizer.train(filename, int(cycles), verbose == "1")
