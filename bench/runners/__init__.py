"""The tools the benchmark runs, one module each.

A runner module names the module it imports (MODULE) and its package
(PACKAGE), lists its TRAINERS and ENCODERS (and PATTERN_TRAINERS, those
trained with tiktoken's split patterns) as (label, task, spec) and maps
each task to the function a worker process runs (WORKERS). Adding a peer is
one such module and one line in RUNNERS. A peer that is not installed is
left out of the run."""

from __future__ import annotations

import importlib.util

from runners import bpeasy, rustbpe, sentencepiece, tiktoken, tokenizers, tokfen

# The order of the rows in the tables.
RUNNERS = [tokfen, tiktoken, tokenizers, sentencepiece, rustbpe, bpeasy]


def installed(runner) -> bool:
    return importlib.util.find_spec(runner.MODULE) is not None


def pattern_trainers(present: list) -> list:
    """The trainers of the split-pattern rows among the installed runners."""
    return [trainer for runner in present for trainer in getattr(runner, "PATTERN_TRAINERS", [])]


def baseline(spec: dict) -> dict:
    """Only imports the library: the RSS a bare interpreter with it costs."""
    __import__(spec["module"])
    return {}


WORKERS = {"baseline": baseline}
for _runner in RUNNERS:
    WORKERS.update(_runner.WORKERS)
