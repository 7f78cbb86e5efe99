"""Shared fixtures for the Tokfen Python tests."""

import pathlib
import subprocess
import sys

import pytest

import Tokfen

HERE = pathlib.Path(__file__).parent
# The helper modules here (model_files) import alike from the tests in the
# folders below.
sys.path.insert(0, str(HERE))

# Programs that tests run in a fresh interpreter: real files rather than code
# in string literals, so that linters and type checkers see them too.
PROGRAMS = HERE / "programs"


def run_checked(command):
    """Runs a command line; it must exit with status 0 and print nothing on
    standard output."""
    result = subprocess.run(command, capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert result.stdout == b""
    return result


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
        return run_checked([sys.executable, "-c", code, *map(str, args)])

    return run


@pytest.fixture
def program_command():
    """The command line that runs programs/<name>.py in a fresh interpreter
    with the given arguments in sys.argv[1:], for tests that start and watch
    the process themselves."""

    def command(name, *args):
        path = PROGRAMS / f"{name}.py"
        assert path.is_file(), path
        return [sys.executable, str(path), *map(str, args)]

    return command


@pytest.fixture
def run_program(program_command):
    """Runs programs/<name>.py as run_python runs code: it must exit with status
    0 and print nothing on standard output; the result holds its standard
    error."""

    def run(name, *args):
        return run_checked(program_command(name, *args))

    return run
