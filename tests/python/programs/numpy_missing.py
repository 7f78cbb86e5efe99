"""Calls encode_to_numpy where NumPy cannot be imported, and writes "refused"
to standard error if it raised the ImportError that names NumPy.

No arguments."""

import sys

sys.modules["numpy"] = None  # makes "import numpy" fail
import Tokfen  # noqa: E402  (after NumPy is made unimportable)

try:
    Tokfen.BytePairEncoder().encode_to_numpy("abc")
except ImportError as error:
    assert "needs NumPy" in str(error), error
    sys.stderr.write("refused")
