"""Training with tiktoken's split patterns: Tokfen's named word rules against
rustbpe and bpeasy given the same pattern strings.

Every trainer runs in a fresh process on the same file and merge count:
wall and CPU time of the training call, the process's peak RSS when training
ends (before the model encodes anything), then bytes per token of the model
it learned, on the same file, encoded by the tool's own encoder."""

from __future__ import annotations

import pathlib

from measure import run_worker
from named_patterns import named_patterns

# Goals the rows are read against.
SPEED_GOAL = 10.0  # Tokfen's wall time at most a tenth of the faster peer's
BYTES_PER_TOKEN_TOLERANCE = 0.01  # bytes per token within 1% of the peers'


def model_path(scratch: pathlib.Path, rule: str, merges: int) -> pathlib.Path:
    return scratch / f"tokfen-{rule}-{merges}.model"


def train_with_patterns(corpus: pathlib.Path, rules: list[str], merges_list: list[int], trainers: list,
                        scratch: pathlib.Path, say) -> list[dict]:
    """One row per rule, merge count and trainer. Tokfen's block-fed run
    saves its model for the encoding rows (model_path)."""
    patterns = named_patterns()
    rows = []
    for rule in rules:
        for merges in merges_list:
            for label, task, extra in trainers:
                say(f"training {label} with the {rule} pattern, {merges} merges")
                spec = dict(corpus=str(corpus), merges=merges, rule=rule, pattern=patterns[rule], **extra)
                if extra.get("feed") == "blocks":
                    spec["model_out"] = str(model_path(scratch, rule, merges))
                row = run_worker(task, scratch, **spec)
                rows.append({"rule": rule, "merges": merges, "trainer": label,
                             "bytes_per_token": row["bytes"] / row["tokens"], **row})
    return rows
