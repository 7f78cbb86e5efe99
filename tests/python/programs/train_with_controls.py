"""Trains a new model from counted words under training controls, so that a
test can read exactly what training writes on standard error.

Arguments: cycles, min_frequency, max_token_length (or "none"), then words
and their counts, alternating."""

import sys

from Tokfen import BytePairEncoder

cycles, min_frequency, max_token_length, *entries = sys.argv[1:]
counts = [(word, int(count)) for word, count in zip(entries[::2], entries[1::2])]
BytePairEncoder().train_from_counts(
    counts,
    int(cycles),
    min_frequency=int(min_frequency),
    max_token_length=None if max_token_length == "none" else int(max_token_length),
)
