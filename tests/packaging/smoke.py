"""Checks an installed Tokfen with no source tree around: the module trains,
saves, loads, encodes and decodes; the tokfen command works on the same
model and reports the distribution's version; the stubs and the licence are
installed. Run by scripts/check_packages.sh from a scratch directory, with
the Python of a fresh virtual environment (and the system's copies of the
libraries the wheel carries hidden)."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import Tokfen

source_root = pathlib.Path(__file__).resolve().parents[2]
assert not pathlib.Path(Tokfen.__file__).resolve().is_relative_to(source_root), Tokfen.__file__

with tempfile.TemporaryDirectory() as scratch:
    scratch = pathlib.Path(scratch)
    corpus = scratch / "corpus.txt"
    corpus.write_text(" ".join(f"word{k % 97} the cat sat on mat{k % 13}" for k in range(2000)))

    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train(str(corpus), 50, False)
    tokenizer.save(scratch / "model.tok")
    loaded = Tokfen.BytePairEncoder()
    loaded.load(scratch / "model.tok")
    assert loaded.merges == tokenizer.merges and loaded.vocab_size == 256 + len(tokenizer.merges)
    ids = loaded.encode("the cat on the mat")
    assert bytes(loaded.decode(ids)) == b"the cat on the mat"

    tokfen = shutil.which("tokfen", path=os.path.dirname(sys.executable))
    assert tokfen, "the tokfen command is not installed next to the interpreter"
    subprocess.run([tokfen, "train", corpus, "--merges", "50", "--output", scratch / "cli.tok"], check=True)
    assert (scratch / "cli.tok").read_bytes() == (scratch / "model.tok").read_bytes()
    encoded = subprocess.run([tokfen, "encode", "--model", scratch / "cli.tok"], input=b"the cat on the mat",
                             capture_output=True, check=True).stdout
    assert encoded.decode().split() == [str(i) for i in ids]
    info = subprocess.run([tokfen, "info", scratch / "cli.tok"], capture_output=True, check=True).stdout
    assert f"rules: {len(tokenizer.merges)}".encode() in info

    # A rank file by name is checked by its SHA-256 (libmd, carried inside);
    # no other copy is looked at.
    (scratch / "o200k_base.tiktoken").write_bytes(b"abc")
    os.environ.pop("TOKFEN_DATA", None)
    os.environ["TIKTOKEN_CACHE_DIR"] = ""
    saved_path, sys.path = sys.path, []
    try:
        Tokfen.BytePairEncoder.from_pretrained("o200k_base", scratch)
    except ValueError as error:
        assert "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" in str(error), error
    else:
        raise AssertionError("a rank file with another SHA-256 was taken")
    finally:
        sys.path = saved_path

# The distribution's metadata is read from its directory: importlib.metadata
# imports zipfile, and so zlib, which the check runs without.
site = pathlib.Path(Tokfen.__file__).parent
assert (site / "Tokfen.pyi").is_file() and (site / "Tokfen-stubs" / "__init__.pyi").is_file()
(metadata,) = site.glob("tokfen-*.dist-info")
assert (metadata / "licenses" / "LICENSE").is_file(), "no LICENSE in the distribution"
version = metadata.name.removeprefix("tokfen-").removesuffix(".dist-info")
reported = subprocess.run([tokfen, "--version"], capture_output=True, check=True).stdout
assert reported.decode().split() == ["tokfen", version], reported
print(f"smoke test passed: {Tokfen.__file__}")
