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


def mypy_strict(*paths):
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", *map(str, paths)],
        capture_output=True,
        text=True,
        timeout=300,
    )


def test_a_script_using_every_method_passes_mypy_strict():
    pytest.importorskip("mypy")
    pytest.importorskip("tiktoken")
    result = mypy_strict(HERE / "typed_usage.py")
    assert result.returncode == 0, result.stdout + result.stderr


# Each line misuses one declared type; mypy must flag every one of them.
MISUSES = {
    "a misspelt word rule": 'Tokfen.BytePairEncoder().train_from_iterator(["a"], 1, word_rule="o200K")',
    "a rule name from_tiktoken does not know": 'Tokfen.BytePairEncoder.from_tiktoken({b"a": 0}, word_rule="p50k")',
    "count_words with a rule it does not know": 'Tokfen.BytePairEncoder.count_words(["a"], word_rule="words")',
    "to_tiktoken's Encoding taken for ids": "ids: list[int] = Tokfen.BytePairEncoder().to_tiktoken()",
}


def test_mypy_flags_misused_types(tmp_path):
    pytest.importorskip("mypy")
    pytest.importorskip("tiktoken")
    script = tmp_path / "misuse.py"
    # One run for all: mypy goes on past an error, and each line is one misuse.
    script.write_text("import Tokfen\n" + "".join(line + "\n" for line in MISUSES.values()))
    result = mypy_strict(script)
    for number, what in enumerate(MISUSES, start=2):
        assert f"misuse.py:{number}: error" in result.stdout, (what, result.stdout)
