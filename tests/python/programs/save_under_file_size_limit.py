"""Trains for 3000 cycles, then saves under a 64-byte file size limit (with
SIGXFSZ ignored), so that the write fails part way as on a full disk; writes
"refused" to standard error if save raised an OSError naming the target.

Arguments: the corpus, then the model file to write."""

import resource
import signal
import sys

import Tokfen

t = Tokfen.BytePairEncoder()
t.train(sys.argv[1], 3000, False)
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))
try:
    t.save(sys.argv[2])
except OSError as error:
    assert error.filename == sys.argv[2], error
    sys.stderr.write("refused")
