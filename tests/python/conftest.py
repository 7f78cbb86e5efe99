"""Shared fixtures for the Tokfen Python tests."""

import subprocess
import sys

import pytest

import Tokfen


@pytest.fixture
def encoder():
    """A new tokenizer: the 256 byte tokens and no rules."""
    return Tokfen.BytePairEncoder()


@pytest.fixture
def corpus(tmp_path):
    """Writes a training file holding exactly the given bytes (or the UTF-8 of a
    str) and returns its path as a str."""
    serial = 0

    def write(content, name=None):
        nonlocal serial
        serial += 1
        path = tmp_path / (name or f"corpus-{serial}.txt")
        path.write_bytes(content.encode() if isinstance(content, str) else content)
        return str(path)

    return write


@pytest.fixture
def run_python():
    """Runs Python code in a fresh interpreter that has Tokfen, passing extra
    arguments in sys.argv[1:]. Training writes to the process's standard error
    directly, so its exact output is only observable from outside."""

    def run(code, *args):
        result = subprocess.run(
            [sys.executable, "-c", code, *map(str, args)],
            capture_output=True,
            timeout=60,
        )
        assert result.returncode == 0, result.stderr.decode(errors="replace")
        assert result.stdout == b""
        return result

    return run
