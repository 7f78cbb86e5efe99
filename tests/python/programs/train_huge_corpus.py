"""Trains on a corpus over 4 GiB and on a small twin of it with the same
words, and checks that the two learned the same rules: words found only past
4 GiB must have been counted, and a one-byte word occurring more than 2**32
times must give no pair.

Arguments: the huge corpus, then its twin."""

import sys

import Tokfen

huge, twin = sys.argv[1:]
big = Tokfen.BytePairEncoder()
big.train(huge, 6, False)
small = Tokfen.BytePairEncoder()
small.train(twin, 6, False)

# zq is the most frequent pair only if the words in the middle and at the
# end, past 4 GiB, were counted; the NUL bytes are one-byte words and give
# no pair, however many there are.
assert big.encode("zq") == [256]
assert big.encode("\x00\x00") == [0, 0]
probe = "xy xy zq zq\nzq \x00zq"
assert big.encode(probe) == small.encode(probe)
assert big.decode(range(256, 270)) == small.decode(range(256, 270))
