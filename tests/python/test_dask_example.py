"""The Dask example: counting on a cluster of 2 worker processes learns the
rules of one process, and encoding there gives the ids of local encoding."""

import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("dask.distributed", reason="the dask extra is not installed (pip install .[dask])")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_train_and_encode.py"


def test_cluster_training_and_encoding_equal_one_process(tmp_path):
    shards = []
    for k, text in enumerate(["the cat sat on the mat " * 200, "été (été) 日本語 " * 100, "", "ab ab ab abc " * 50]):
        path = tmp_path / f"shard-{k}.txt"
        path.write_text(text)
        shards.append(str(path))
    result = subprocess.run(
        [sys.executable, str(EXAMPLE), *shards, "--workers", "2", "--merges", "300", "--check"],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert result.returncode == 0, result.stderr
    assert "check: the same rules and ids as in one process" in result.stdout
