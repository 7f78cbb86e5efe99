"""Bytes per token on real text in four scripts, for both word rules of
Tokfen and for the `tokenizers` BPE trainer, and the reading rate of both
rules.

Usage: multilingual.py [--merges 8000] [--languages ru,zh-cn,ar,de]

The corpora are the translation catalogs that Debian ships for Firefox ESR
and Thunderbird (firefox-esr-l10n-LANG, thunderbird-l10n-LANG), downloaded
with `apt-get download` (not installed) and unpacked with `dpkg-deb`: every
translated string of their Fluent (.ftl) and .properties files, one per line.
Each trainer learns --merges rules from a language's corpus and encodes that
same corpus; the figure is its bytes divided by its tokens (higher is better).
  Tokfen, delimiters: train(path, merges), the specified rule
  Tokfen, unicode:    train_from_iterator([text], merges, word_rule="unicode")
  tokenizers:         models.BPE with the ByteLevel pre-tokenizer (its
                      defaults) and BpeTrainer(vocab_size=256 + merges, the
                      256 byte symbols as initial alphabet)
The reading rate is that of `tokfen train --merges 0` with each rule, best of
three whole runs, on all the corpora joined.
"""

from __future__ import annotations

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import Tokfen

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "bench" / "multilingual"
PACKAGES = ("firefox-esr-l10n-{}", "thunderbird-l10n-{}")
FLUENT_VALUE = re.compile(r"^\s*\.?[\w.-]+\s*=\s*(.+)$")


def translated_strings(archive: zipfile.ZipFile) -> list[str]:
    strings = []
    for name in sorted(archive.namelist()):
        if not name.endswith((".ftl", ".properties")):
            continue
        for line in archive.read(name).decode("utf-8", "replace").splitlines():
            if line.lstrip().startswith("#"):
                continue
            match = FLUENT_VALUE.match(line)
            if match and match.group(1).strip():
                strings.append(match.group(1).strip())
    return strings


def build_corpus(language: str) -> pathlib.Path:
    path = WORK / f"{language}.txt"
    if path.exists():
        return path
    WORK.mkdir(parents=True, exist_ok=True)
    strings = []
    with tempfile.TemporaryDirectory() as scratch:
        for package in PACKAGES:
            name = package.format(language)
            subprocess.run(["apt-get", "download", name], cwd=scratch, check=True, capture_output=True)
        for deb in sorted(pathlib.Path(scratch).glob("*.deb")):
            unpacked = pathlib.Path(scratch) / deb.stem
            subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
            for langpack in sorted(unpacked.rglob("*.xpi")):
                with zipfile.ZipFile(langpack) as archive:
                    strings += translated_strings(archive)
    path.write_text("\n".join(strings) + "\n", encoding="utf-8")
    return path


def bytes_per_token(data: bytes, tokens: int) -> float:
    return len(data) / max(tokens, 1)


def tokfen_figures(path: pathlib.Path, merges: int) -> tuple[float, float, int, int]:
    data = path.read_bytes()
    delimiters = Tokfen.BytePairEncoder()
    delimiters.train(str(path), merges, False)
    unicode = Tokfen.BytePairEncoder()
    unicode.train_from_iterator([data], merges, word_rule="unicode")
    return (
        bytes_per_token(data, len(delimiters.encode_bytes(data))),
        bytes_per_token(data, len(unicode.encode_bytes(data))),
        len(delimiters.merges),
        len(unicode.merges),
    )


def tokenizers_figure(path: pathlib.Path, merges: int) -> tuple[float, int]:
    from tokenizers import Tokenizer, decoders, models, pre_tokenizers, trainers

    tokenizer = Tokenizer(models.BPE())
    tokenizer.pre_tokenizer = pre_tokenizers.ByteLevel()
    tokenizer.decoder = decoders.ByteLevel()
    trainer = trainers.BpeTrainer(
        vocab_size=256 + merges, initial_alphabet=pre_tokenizers.ByteLevel.alphabet(), show_progress=False
    )
    tokenizer.train([str(path)], trainer)
    text = path.read_text(encoding="utf-8")
    tokens = sum(len(tokenizer.encode(line).ids) for line in text.splitlines(keepends=True))
    learned = tokenizer.get_vocab_size() - 256
    return bytes_per_token(text.encode(), tokens), learned


def reading_seconds(path: pathlib.Path, rule: str) -> float:
    tokfen = shutil.which("tokfen", path=str(pathlib.Path(sys.executable).parent)) or "tokfen"
    best = float("inf")
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(3):
            start = time.perf_counter()
            subprocess.run(
                [tokfen, "train", path, "--merges", "0", "--output", f"{scratch}/m.tok", "--word-rule", rule],
                check=True,
                capture_output=True,
            )
            best = min(best, time.perf_counter() - start)
    return best


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--merges", type=int, default=8000)
    parser.add_argument("--languages", default="ru,zh-cn,ar,de")
    args = parser.parse_args()

    corpora = [(language, build_corpus(language)) for language in args.languages.split(",")]
    print(f"{args.merges} merges; bytes of text per token on the training text, higher is better\n")
    print("| text | MiB | Tokfen, delimiters | Tokfen, unicode | `tokenizers` |\n|---|---|---|---|---|")
    for language, path in corpora:
        delimiters, unicode, learned_d, learned_u = tokfen_figures(path, args.merges)
        peer, learned_p = tokenizers_figure(path, args.merges)

        def cell(value: float, learned: int) -> str:
            return f"{value:.2f}" + ("" if learned >= args.merges else f" ({learned:,} rules: exhausted)")

        mib = path.stat().st_size / 2**20
        print(f"| {language} | {mib:.1f} | {cell(delimiters, learned_d)} | {cell(unicode, learned_u)} "
              f"| {cell(peer, learned_p)} |")

    joined = WORK / "all.txt"
    joined.write_bytes(b"".join(path.read_bytes() for _, path in corpora) * 8)
    size = joined.stat().st_size / 1e6
    print(f"\nreading and counting, `tokfen train --merges 0`, best of 3, {size:.0f} MB (the corpora joined, 8 times):")
    for rule in ("delimiters", "unicode"):
        seconds = reading_seconds(joined, rule)
        print(f"- {rule}: {seconds:.2f} s, {size / seconds:.0f} MB/s")


if __name__ == "__main__":
    main()
