"""Writes crafted model files into tests/fuzz/regressions/, where every fuzz
target replays them and the model-format target starts its search from
them: rules that double a token's length until it passes the bound (and, at
64 rules, would wrap a 64-bit length), and headers that promise more rules
or bytes than follow.

Run from the repository's root: python tests/fuzz/crafted_models.py"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))
from model_files import model_bytes  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent / "regressions"


def doubling(count):
    """Rule k joins token 255 + k with itself: token 256 + k is 2^(k+1) bytes."""
    return model_bytes(rules=[(97, 97)] + [(255 + k, 255 + k) for k in range(1, count)])


CRAFTED = {
    **{f"doubling_{count}.tok": doubling(count) for count in (31, 33, 40, 63, 64, 65)},
    "huge_claimed_count.tok": model_bytes(rules=[(97, 98)], count=2**31 - 256),
    "huge_claimed_section.tok": model_bytes(rules=[(97, 98)], section=2**63),
}

if __name__ == "__main__":
    for name, content in CRAFTED.items():
        (OUT / name).write_bytes(content)
        print(f"wrote {OUT / name} ({len(content)} bytes)")
