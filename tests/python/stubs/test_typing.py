"""The installed stubs describe the module: a script using every callable
passes `mypy --strict`, and every public member appears in the stubs."""

import pathlib
import subprocess
import sys

import pytest

import Tokfen

HERE = pathlib.Path(__file__).resolve().parent
STUBS = pathlib.Path(Tokfen.__file__).with_name("Tokfen.pyi")


def test_stubs_are_installed_next_to_the_module_and_cover_every_member():
    assert STUBS.is_file()
    text = STUBS.read_text()
    members = [name for name in vars(Tokfen.BytePairEncoder) if not name.startswith("_") or name in (
        "__init__", "__getstate__", "__setstate__")]
    for name in members:
        # A helper object's class is bound inside the tokenizer's.
        nested_class = isinstance(getattr(Tokfen.BytePairEncoder, name), type)
        assert (f"class {name}:" if nested_class else f"def {name}(") in text, name


def test_a_script_using_every_method_passes_mypy_strict():
    pytest.importorskip("mypy")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(HERE / "typed_usage.py")],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr
