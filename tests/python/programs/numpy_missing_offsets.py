"""Calls encode_with_offsets where NumPy cannot be imported, and writes
"refused" to standard error if it raised the ImportError that names the call
and NumPy.

No arguments."""

import sys

sys.modules["numpy"] = None  # makes "import numpy" fail
import Tokfen  # noqa: E402  (after NumPy is made unimportable)

try:
    Tokfen.BytePairEncoder().encode_with_offsets("abc")
except ImportError as error:
    assert "encode_with_offsets needs NumPy" in str(error), error
    sys.stderr.write("refused")
