"""Benchmarks Tokfen against the literal algorithm and three peers.

Usage: run_benchmark.py [--quick] [--merges 1000,8000,32000] [--size-mb 40] ...

In one run, on the same corpora and the same numbers of merges:
  training  - wall time, CPU time and peak RSS of a fresh process per trainer:
              Tokfen, the literal algorithm of tests/oracle (a small C++ program,
              on a prefix of the corpus only), Hugging Face `tokenizers`
              (BpeTrainer, byte-level) and `sentencepiece` (BPE, byte fallback);
  encoding  - encode and decode throughput of Tokfen, of `tiktoken` given
              Tokfen's learned vocabulary, and of a `tokenizers` BPE model given
              Tokfen's learned rules.
It prints the tables, and writes them with a plot to bench/results/.
See bench/README.md for what each figure means.
"""

from __future__ import annotations

import argparse
import datetime
import json
import os
import pathlib
import platform
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
RESULTS = ROOT / "bench" / "results"
WORK = ROOT / "build" / "bench"  # corpora, rules and the C++ helper: large, rebuilt on demand
MB = 1e6

# Tokfen's words written as a regular expression, for the peers' pre-tokenizers:
# an optional leading space or NUL followed by a run of ordinary ASCII bytes; a
# lone space or NUL; one of the 30 delimiter bytes; one non-ASCII character.
# The one case it does not follow: right after a delimiter, Tokfen lets a
# non-ASCII character continue into the ASCII bytes that follow it (as in
# "__doc__’s"), and since Tokfen encodes the whole text as one sequence, a rule
# learned from such a word applies wherever its pair occurs ("’s" anywhere).
DELIMITERS = "\n!\"#%&'()*+,-./:;<=>?[\\]^_`{}~"
_delims_class = "".join("\\" + c if c in "\\]^-[" else c for c in DELIMITERS).replace("\n", "\\n")
WORD_PATTERN = (
    r"[ \x00]?[^ \x00" + _delims_class + r"\x{80}-\x{10FFFF}]+"
    r"|[ \x00]"
    r"|[" + _delims_class + r"]"
    r"|[^\x00-\x7F]"
)

# The multi-byte corpus: the python-docs text with every ASCII letter and digit
# replaced by a character of 2 or 3 UTF-8 bytes.
MULTIBYTE_FROM = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
MULTIBYTE_TO = (
    "абвгдежзийклмнопрстуфхцчшщ"  # a-z -> Cyrillic (2 bytes each)
    "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩϘϚ"  # A-Z -> Greek capitals (2 bytes each)
    "〇一二三四五六七八九"  # 0-9 -> CJK numerals (3 bytes each)
)


# --------------------------------------------------------------------------
# Corpora


def build_python_docs(size_mb: float) -> pathlib.Path:
    """pydoc_data.topics, then every .py file of the standard library in sorted
    path order, joined by newlines, cut at the last newline before size_mb."""
    import sysconfig

    version = "".join(map(str, sys.version_info[:2]))
    path = WORK / "corpora" / f"python-docs-{size_mb:g}MB-py{version}.txt"
    if path.exists():
        return path
    from pydoc_data.topics import topics

    stdlib = pathlib.Path(sysconfig.get_paths()["stdlib"])
    files = sorted(
        (p for p in stdlib.rglob("*.py") if "site-packages" not in p.relative_to(stdlib).parts),
        key=lambda p: p.relative_to(stdlib).as_posix(),
    )
    limit = int(size_mb * MB)
    parts = ["\n".join(topics[name] for name in sorted(topics))]
    total = len(parts[0].encode())
    for file in files:
        if total >= limit:
            break
        part = file.read_bytes().decode("utf-8", errors="replace")
        parts.append(part)
        total += len(part.encode()) + 1
    data = "\n".join(parts).encode()
    if len(data) > limit:
        data = data[: data.rindex(b"\n", 0, limit) + 1]
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def build_multibyte(source: pathlib.Path) -> pathlib.Path:
    path = source.with_name(source.name.replace("python-docs", "multibyte"))
    if not path.exists():
        table = str.maketrans(MULTIBYTE_FROM, MULTIBYTE_TO)
        path.write_text(source.read_text(encoding="utf-8").translate(table), encoding="utf-8")
    return path


def prefix_corpus(source: pathlib.Path, size_mb: float) -> pathlib.Path:
    path = source.with_name(f"{source.stem}-prefix-{size_mb:g}MB.txt")
    if not path.exists():
        data = source.read_bytes()
        limit = int(size_mb * MB)
        if len(data) > limit:
            data = data[: data.rindex(b"\n", 0, limit) + 1]
        path.write_bytes(data)
    return path


# --------------------------------------------------------------------------
# Workers: each runs in a fresh interpreter, so its peak RSS is its own.


def cpu_seconds() -> float:
    import resource

    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def tokfen_rule_count(tokenizer, at_most: int) -> int:
    return len(tokenizer.merges)


def worker_baseline(spec: dict) -> dict:
    __import__(spec["module"])
    return {}


def worker_train_tokfen(spec: dict) -> dict:
    import Tokfen

    tokenizer = Tokfen.BytePairEncoder()
    cpu, start = cpu_seconds(), time.perf_counter()
    tokenizer.train(spec["corpus"], spec["merges"], False)
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    return {"seconds": wall, "cpu_seconds": cpu, "learned": tokfen_rule_count(tokenizer, spec["merges"])}


def worker_train_tokenizers(spec: dict) -> dict:
    from tokenizers import Regex, Tokenizer, models, pre_tokenizers, trainers

    tokenizer = Tokenizer(models.BPE())
    if spec["split"] == "tokfen":
        tokenizer.pre_tokenizer = pre_tokenizers.Sequence(
            [
                pre_tokenizers.Split(Regex(WORD_PATTERN), behavior="isolated"),
                pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False),
            ]
        )
    else:  # the GPT-2 regex built into the ByteLevel pre-tokenizer
        tokenizer.pre_tokenizer = pre_tokenizers.ByteLevel(add_prefix_space=False)
    trainer = trainers.BpeTrainer(
        vocab_size=256 + spec["merges"],
        min_frequency=0,
        show_progress=False,
        special_tokens=[],
        initial_alphabet=pre_tokenizers.ByteLevel.alphabet(),
    )
    cpu, start = cpu_seconds(), time.perf_counter()
    tokenizer.train([spec["corpus"]], trainer)
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    merges = json.loads(tokenizer.to_str())["model"]["merges"]
    return {"seconds": wall, "cpu_seconds": cpu, "learned": len(merges)}


def sentencepiece_alphabet_size(corpus: str) -> int:
    """The characters sentencepiece keeps as pieces of their own with
    character_coverage=1: every distinct character but the line break (it
    reads the file line by line), with the space turned into U+2581."""
    with open(corpus, encoding="utf-8") as file:
        chars = set(file.read())
    chars.discard("\n")
    if " " in chars:
        chars.discard(" ")
        chars.add("\u2581")
    return len(chars)


def train_sentencepiece(corpus: str, vocab_size: int) -> tuple[float, float, int]:
    """Wall and CPU time of one training, and the merged pieces it learned."""
    import io

    import sentencepiece

    model = io.BytesIO()
    cpu, start = cpu_seconds(), time.perf_counter()
    sentencepiece.SentencePieceTrainer.train(
        input=corpus,
        model_writer=model,
        model_type="bpe",
        vocab_size=vocab_size,
        hard_vocab_limit=False,
        byte_fallback=True,
        character_coverage=1.0,
        normalization_rule_name="identity",
        add_dummy_prefix=False,
        remove_extra_whitespaces=False,
        max_sentence_length=1 << 16,
        max_sentencepiece_length=64,
        bos_id=-1,
        eos_id=-1,
        unk_id=0,
        num_threads=os.cpu_count() or 1,
        minloglevel=2,
    )
    wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
    processor = sentencepiece.SentencePieceProcessor(model_proto=model.getvalue())
    learned = sum(
        1
        for i in range(processor.get_piece_size())
        if not (processor.is_byte(i) or processor.is_unknown(i) or processor.is_control(i))
        and len(processor.id_to_piece(i)) > 1
    )
    return wall, cpu, learned


def worker_train_sentencepiece(spec: dict) -> dict:
    # Sized so that <unk> + 256 byte pieces + the alphabet + `merges` merged
    # pieces fill it; the alphabet is counted here, outside the timed part.
    # Should the count miss, one more training with the size corrected is the
    # one reported.
    vocab_size = 1 + 256 + sentencepiece_alphabet_size(spec["corpus"]) + spec["merges"]
    wall, cpu, learned = train_sentencepiece(spec["corpus"], vocab_size)
    if 0 < learned != spec["merges"]:
        wall, cpu, learned = train_sentencepiece(spec["corpus"], vocab_size + spec["merges"] - learned)
    return {"seconds": wall, "cpu_seconds": cpu, "learned": learned}


def replay(rules: list[tuple[int, int]], data: bytes) -> list[int]:
    """Applies the rules, in order, over the whole byte sequence. Only a pair
    present can change anything, and a pair a merge creates has a later rule,
    so each round merges every occurrence of the earliest rule present."""
    rank = {pair: 256 + k for k, pair in enumerate(rules)}
    tokens = list(data)
    while True:
        present = [rank[p] for p in zip(tokens, tokens[1:]) if p in rank]
        if not present:
            return tokens
        new_id = min(present)
        pair = rules[new_id - 256]
        merged, i = [], 0
        while i < len(tokens):
            if i + 1 < len(tokens) and (tokens[i], tokens[i + 1]) == pair:
                merged.append(new_id)
                i += 2
            else:
                merged.append(tokens[i])
                i += 1
        tokens = merged


def time_best(function, repeats: int):
    """The best wall time of `repeats` calls (and that call's CPU time), and
    the last result."""
    best, best_cpu, result = float("inf"), 0.0, None
    for _ in range(repeats):
        result = None
        cpu, start = cpu_seconds(), time.perf_counter()
        result = function()
        wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
        if wall < best:
            best, best_cpu = wall, cpu
    return best, best_cpu, result


def worker_learn_rules(spec: dict) -> dict:
    """Trains Tokfen, takes its rules (merges) and the bytes of every token
    (decode), checks them, and saves them for the peers; then measures
    Tokfen's own encode and decode."""
    import Tokfen

    tokenizer = Tokfen.BytePairEncoder()
    tokenizer.train(spec["corpus"], spec["merges"], False)
    rules = [tuple(rule) for rule in tokenizer.merges]

    vocab = [bytes(tokenizer.decode([i])) for i in range(256 + len(rules))]
    if tokenizer.decode([256 + len(rules)]):
        raise RuntimeError(f"merges holds {len(rules)} rules but the tokenizer knows more")
    for k, (left, right) in enumerate(rules):
        if not (left < 256 + k and right < 256 + k and vocab[256 + k] == vocab[left] + vocab[right]):
            raise RuntimeError(f"rule {256 + k} = ({left}, {right}) does not match the token's bytes")
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    sample = text[:3000] + " naïve café — 日本語 🙂 (x)..y"
    if replay(rules, sample.encode()) != tokenizer.encode(sample):
        raise RuntimeError("the rules do not reproduce Tokfen's encode on the sample")
    pathlib.Path(spec["rules_out"]).write_text(
        json.dumps({"rules": rules, "tokens": [token.hex() for token in vocab[256:]]})
    )
    result = {"learned": len(rules)}
    if spec.get("rules_only"):
        return result

    data = text.encode()
    encode_s, encode_cpu, ids = time_best(lambda: tokenizer.encode(text), spec["repeats"])
    decode_s, decode_cpu, out = time_best(lambda: tokenizer.decode(ids), spec["repeats"])
    if bytes(out) != data:
        raise RuntimeError("Tokfen's decode(encode(text)) is not the text")
    return {**result, **encode_result(spec, encode_s, encode_cpu, ids, decode_s, decode_cpu)}


def load_rules(path: str) -> tuple[list[tuple[int, int]], list[bytes]]:
    saved = json.loads(pathlib.Path(path).read_text())
    vocab = [bytes([b]) for b in range(256)] + [bytes.fromhex(token) for token in saved["tokens"]]
    return [tuple(rule) for rule in saved["rules"]], vocab


def pieces(text: str, size: int = 1 << 16) -> list[str]:
    """The text cut into pieces of about `size` characters, each ending right
    after a line break. A line break is always a word of its own and no rule
    involves it, so encoding the pieces one by one gives the same ids."""
    out, start = [], 0
    while start < len(text):
        end = text.find("\n", start + size)
        end = len(text) if end < 0 else end + 1
        out.append(text[start:end])
        start = end
    return out


def encode_result(spec, encode_s, encode_cpu, ids, decode_s=None, decode_cpu=None, **extra) -> dict:
    """The timings; the ids go to spec["ids_out"] as 32-bit integers."""
    from array import array

    with open(spec["ids_out"], "wb") as file:
        array("i", ids).tofile(file)
    return {
        "encode_seconds": encode_s,
        "encode_cpu_seconds": encode_cpu,
        "decode_seconds": decode_s,
        "decode_cpu_seconds": decode_cpu,
        "tokens": len(ids),
        **extra,
    }


def worker_encode_tiktoken(spec: dict) -> dict:
    import tiktoken

    _, vocab = load_rules(spec["rules"])
    ranks: dict[bytes, int] = {}
    for token_id, token in enumerate(vocab):
        ranks.setdefault(token, token_id)  # a byte string learned twice keeps its first id
    encoding = tiktoken.Encoding("tokfen-rules", pat_str=WORD_PATTERN, mergeable_ranks=ranks, special_tokens={})
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    data = text.encode()
    if spec["batch"]:
        chunks = pieces(text)
        threads = os.cpu_count() or 1

        def encode() -> list[int]:
            return [i for ids in encoding.encode_ordinary_batch(chunks, num_threads=threads) for i in ids]

        return encode_result(spec, *time_best(encode, spec["repeats"]))
    encode_s, encode_cpu, ids = time_best(lambda: encoding.encode_ordinary(text), spec["repeats"])
    decode_s, decode_cpu, out = time_best(lambda: encoding.decode_bytes(ids), spec["repeats"])
    if out != data:
        raise RuntimeError("tiktoken's decode(encode(text)) is not the text")
    return encode_result(spec, encode_s, encode_cpu, ids, decode_s, decode_cpu, duplicates=len(vocab) - len(ranks))


def bytes_to_unicode() -> dict[int, str]:
    """GPT-2's reversible map from bytes to printable characters, the one the
    ByteLevel pre-tokenizer and decoder of `tokenizers` use."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    mapping, extra = {}, 0
    for b in range(256):
        if b in printable:
            mapping[b] = chr(b)
        else:
            mapping[b] = chr(256 + extra)
            extra += 1
    return mapping


def worker_encode_tokenizers(spec: dict) -> dict:
    from tokenizers import Regex, Tokenizer, decoders, models, pre_tokenizers

    rules, vocab = load_rules(spec["rules"])
    to_unicode = bytes_to_unicode()

    def as_text(token: bytes) -> str:
        return "".join(to_unicode[b] for b in token)

    names = [as_text(token) for token in vocab]
    model_vocab: dict[str, int] = {}
    for token_id, name in enumerate(names):
        model_vocab.setdefault(name, token_id)
    merges = [(names[left], names[right]) for left, right in rules]
    tokenizer = Tokenizer(models.BPE(vocab=model_vocab, merges=merges))
    tokenizer.pre_tokenizer = pre_tokenizers.Sequence(
        [
            pre_tokenizers.Split(Regex(WORD_PATTERN), behavior="isolated"),
            pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False),
        ]
    )
    tokenizer.decoder = decoders.ByteLevel()
    text = pathlib.Path(spec["corpus"]).read_text(encoding="utf-8")
    # One call on a whole corpus slows down as the string grows, so it gets
    # the text in pieces of about 64 KB, the size of a typical document.
    chunks = pieces(text)
    if spec["batch"]:

        def encode() -> list[int]:
            return [i for encoding in tokenizer.encode_batch(chunks, add_special_tokens=False) for i in encoding.ids]

        return encode_result(spec, *time_best(encode, spec["repeats"]))

    def encode() -> list[int]:
        return [i for chunk in chunks for i in tokenizer.encode(chunk, add_special_tokens=False).ids]

    encode_s, encode_cpu, ids = time_best(encode, spec["repeats"])
    decode_s, decode_cpu, out = time_best(lambda: tokenizer.decode(ids, skip_special_tokens=False), spec["repeats"])
    if out != text:
        raise RuntimeError("tokenizers' decode(encode(text)) is not the text")
    return encode_result(spec, encode_s, encode_cpu, ids, decode_s, decode_cpu, duplicates=len(names) - len(model_vocab))


WORKERS = {
    "baseline": worker_baseline,
    "train_tokfen": worker_train_tokfen,
    "train_tokenizers": worker_train_tokenizers,
    "train_sentencepiece": worker_train_sentencepiece,
    "learn_rules": worker_learn_rules,
    "encode_tiktoken": worker_encode_tiktoken,
    "encode_tokenizers": worker_encode_tokenizers,
}


def peak_rss_mb() -> float:
    """This process's peak resident set size (VmHWM) in MB."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def worker_main(spec_json: str) -> None:
    spec = json.loads(spec_json)
    result = WORKERS[spec["task"]](spec)
    result["peak_rss_mb"] = peak_rss_mb()
    pathlib.Path(spec["result_out"]).write_text(json.dumps(result))


# --------------------------------------------------------------------------
# Running workers and measuring them


def run_measured(command: list[str], log_path: pathlib.Path, env: dict | None = None) -> tuple[float, float]:
    """Runs `command` to the end; returns its wall time and the ru_maxrss wait4
    gives for it, in MB. Its output goes to `log_path`.

    That ru_maxrss is not the child's own peak: Linux carries the high-water
    mark of the address space a process replaces across exec, and the child
    starts in this (larger) process's address space. So the peak each run
    reports is its own VmHWM, read by the run itself at its end."""
    with open(log_path, "wb") as log:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=env, cwd=ROOT)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        wall = time.perf_counter() - start
    if process.returncode != 0:
        tail = log_path.read_text(errors="replace")[-3000:]
        raise RuntimeError(f"{' '.join(command[:4])}... failed with status {process.returncode}:\n{tail}")
    return wall, usage.ru_maxrss / 1024


def run_worker(task: str, scratch: pathlib.Path, **spec) -> dict:
    name = task + "".join(
        f"-{pathlib.Path(v).stem if k == 'corpus' else v}"
        for k, v in sorted(spec.items())
        if k in ("corpus", "merges", "split", "module", "batch")
    )
    result_out = scratch / f"{name}.json"
    spec.update(task=task, result_out=str(result_out))
    wall, maxrss = run_measured([sys.executable, __file__, "--worker", json.dumps(spec)], scratch / f"{name}.log")
    result = json.loads(result_out.read_text())
    result.update(wait4_maxrss_mb=maxrss, process_seconds=wall)
    return result


def compare_ids(reference: pathlib.Path, other: pathlib.Path, rules: pathlib.Path) -> int:
    """0 when the two id files are identical; otherwise how many token ends
    (byte offsets where a token stops) one encoding has and the other not."""
    import numpy as np

    a = np.fromfile(reference, dtype=np.int32)
    b = np.fromfile(other, dtype=np.int32)
    if a.size == b.size and np.array_equal(a, b):
        return 0
    _, vocab = load_rules(str(rules))
    lengths = np.array([len(token) for token in vocab], dtype=np.int64)
    ends_a = np.cumsum(lengths[a])
    ends_b = np.cumsum(lengths[b])
    return max(int(np.setxor1d(ends_a, ends_b, assume_unique=True).size), 1)


def build_literal() -> pathlib.Path:
    cmake = shutil.which("cmake", path=str(pathlib.Path(sys.executable).parent)) or shutil.which("cmake")
    ninja = shutil.which("ninja", path=str(pathlib.Path(sys.executable).parent)) or shutil.which("ninja")
    if cmake is None:
        raise RuntimeError("cmake not found; run scripts/setup.sh first")
    build = WORK / "cmake"
    configure = [cmake, "-S", str(ROOT / "bench"), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release"]
    if ninja:
        configure += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"]
    if not (build / "CMakeCache.txt").exists():
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(build), "--target", "literal_train"], check=True, stdout=subprocess.DEVNULL)
    return build / "literal_train"


# --------------------------------------------------------------------------
# Tables and plot


def render_table(headers: list[str], rows: list[list], align: str) -> str:
    cells = [[str(c) for c in row] for row in rows]
    widths = [max(len(h), *(len(r[i]) for r in cells)) if cells else len(h) for i, h in enumerate(headers)]

    def line(values):
        out = []
        for value, width, a in zip(values, widths, align):
            out.append(value.ljust(width) if a == "l" else value.rjust(width))
        return "| " + " | ".join(out) + " |"

    rule = "|" + "|".join(("-" * (w + 1) + ":" if a == "r" else ":" + "-" * (w + 1)) for w, a in zip(widths, align)) + "|"
    return "\n".join([line(headers), rule] + [line(r) for r in cells])


def fmt_s(seconds: float) -> str:
    return f"{seconds:.2f}" if seconds < 100 else f"{seconds:.0f}"


def machine_description() -> str:
    model = platform.processor() or "unknown CPU"
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}, Python {platform.python_version()}"


def busy_cpu_seconds() -> tuple[float, float]:
    """CPU seconds the whole machine has spent busy since boot, and those this
    process and its finished children have used."""
    import resource

    with open("/proc/stat") as stat:
        fields = [int(x) for x in stat.readline().split()[1:]]
    # user nice system idle iowait irq softirq steal ...: all but idle and iowait
    busy = sum(fields[:3]) + sum(fields[5:8])
    own = 0.0
    for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN):
        usage = resource.getrusage(who)
        own += usage.ru_utime + usage.ru_stime
    return busy / os.sysconf("SC_CLK_TCK"), own


def tokfen_revision() -> str:
    """The commit the Tokfen sources are at, marked when the core differs from it."""
    try:
        commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, capture_output=True,
                                text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "status", "--porcelain", "--", "tokenizer", "bindings", "diagnostics",
                                "CMakeLists.txt"], cwd=ROOT, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"
    return commit + (" with uncommitted changes to the core" if dirty else "")


def package_versions() -> str:
    from importlib import metadata

    names = ["tokfen", "tokenizers", "tiktoken", "sentencepiece"]
    out = []
    for name in names:
        try:
            out.append(f"{name} {metadata.version(name)}")
        except metadata.PackageNotFoundError:
            out.append(f"{name} (not installed)")
    return ", ".join(out)


def make_plot(results: dict, path: pathlib.Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    corpora = list(results["corpora"])
    fig, axes = plt.subplots(2, len(corpora), figsize=(6.5 * len(corpora), 9), squeeze=False)
    for column, corpus in enumerate(corpora):
        ax = axes[0][column]
        by_trainer: dict[str, list[tuple[int, float]]] = {}
        for row in results["training"]:
            if row["corpus"] == corpus:
                by_trainer.setdefault(row["trainer"], []).append((row["merges"], row["seconds"]))
        for trainer, points in by_trainer.items():
            points.sort()
            ax.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=trainer)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("merges asked for")
        ax.set_ylabel("training wall time (s)")
        ax.set_title(f"training on {corpus} ({results['corpora'][corpus]['mb']:.1f} MB)")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)

        ax = axes[1][column]
        rows = [r for r in results["encoding"] if r["corpus"] == corpus]
        merges = sorted({r["merges"] for r in rows})
        encoders = list(dict.fromkeys(r["encoder"] for r in rows))
        width = 0.8 / max(len(encoders), 1)
        for i, encoder in enumerate(encoders):
            values = [next((r["encode_mb_s"] for r in rows if r["merges"] == m and r["encoder"] == encoder), 0) for m in merges]
            bars = ax.bar([x + i * width for x in range(len(merges))], values, width, label=encoder)
            ax.bar_label(bars, fmt="%.1f", fontsize=7)
        rules = {r["merges"]: r["rules"] for r in rows}
        ax.set_xticks(
            [x + width * (len(encoders) - 1) / 2 for x in range(len(merges))],
            [f"{m} merges asked\n{rules[m]} rules learned" for m in merges],
        )
        ax.set_ylabel("encode throughput (MB/s)")
        ax.set_title(f"encoding {corpus} with Tokfen's rules")
        ax.grid(True, axis="y", alpha=0.3)
        ax.margins(y=0.12)
        ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


# --------------------------------------------------------------------------
# The benchmark


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--quick", action="store_true", help="smoke run: 2 MB corpora, 1000 merges, tiny literal run")
    parser.add_argument("--merges", help="comma-separated merge counts (default 1000,8000,32000; quick: 1000)")
    parser.add_argument("--size-mb", type=float, help="cap of the python-docs corpus in MB (default 40; quick: 2)")
    parser.add_argument("--corpora", default="python-docs,multibyte", help="which corpora (default both)")
    parser.add_argument("--literal-mb", type=float, help="prefix of python-docs the literal trainer gets (default 8; quick: 0.3)")
    parser.add_argument("--literal-merges", type=int, help="merges for the literal comparison (default 8000; quick: 1000)")
    parser.add_argument("--skip-literal", action="store_true", help="do not build or run the literal trainer")
    parser.add_argument("--repeats", type=int, help="encode/decode timings keep the best of this many runs (default 1; quick: 3)")
    args = parser.parse_args()
    if args.worker:
        worker_main(args.worker)
        return

    quick = args.quick
    merges_list = [int(m) for m in (args.merges or ("1000" if quick else "1000,8000,32000")).split(",")]
    size_mb = args.size_mb or (2.0 if quick else 40.0)
    literal_mb = args.literal_mb or (0.3 if quick else 8.0)
    literal_merges = args.literal_merges or (1000 if quick else 8000)
    repeats = args.repeats or (3 if quick else 1)
    corpus_names = [c.strip() for c in args.corpora.split(",") if c.strip()]

    started = time.perf_counter()
    RESULTS.mkdir(parents=True, exist_ok=True)
    scratch = WORK / "runs"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)

    def say(message: str) -> None:
        print(f"[{time.perf_counter() - started:6.1f} s] {message}", file=sys.stderr, flush=True)

    load = os.getloadavg()[0]
    machine_busy_at_start, own_at_start = busy_cpu_seconds()
    if load > 0.5:
        say(f"warning: the load average is {load:.2f}; other work on the machine will skew the timings")
    say("building corpora")
    docs = build_python_docs(size_mb)
    corpora = {"python-docs": docs, "multibyte": build_multibyte(docs)}
    corpora = {name: corpora[name] for name in corpus_names}
    results: dict = {
        "date": datetime.date.today().isoformat(),
        "machine": machine_description(),
        "packages": package_versions(),
        "revision": tokfen_revision(),
        "load_at_start": load,
        "settings": {"merges": merges_list, "size_mb": size_mb, "quick": quick, "repeats": repeats},
        "corpora": {},
        "baseline": [],
        "training": [],
        "literal": None,
        "encoding": [],
    }
    for name, path in corpora.items():
        data = path.read_bytes()
        results["corpora"][name] = {
            "path": str(path.relative_to(ROOT)),
            "mb": len(data) / MB,
            "non_ascii_share": sum(data.count(bytes([b])) for b in range(128, 256)) / max(len(data), 1),
        }

    say("baseline RSS of bare interpreters")
    for module in ["Tokfen", "tokenizers", "sentencepiece", "tiktoken"]:
        row = run_worker("baseline", scratch, module=module)
        results["baseline"].append({"module": module, "peak_rss_mb": row["peak_rss_mb"]})

    # Training: every trainer in a fresh process, on every corpus and merge count.
    trainers = [
        ("Tokfen", "train_tokfen", {}),
        ("tokenizers (Tokfen words)", "train_tokenizers", {"split": "tokfen"}),
        ("tokenizers (GPT-2 regex)", "train_tokenizers", {"split": "gpt2"}),
        ("sentencepiece", "train_sentencepiece", {}),
    ]
    for corpus, path in corpora.items():
        for merges in merges_list:
            for label, task, extra in trainers:
                say(f"training {label} on {corpus}, {merges} merges")
                row = run_worker(task, scratch, corpus=str(path), merges=merges, **extra)
                results["training"].append({"corpus": corpus, "merges": merges, "trainer": label, **row})

    # The literal algorithm against Tokfen on a prefix small enough for it.
    if not args.skip_literal and "python-docs" in corpora:
        say("building the literal trainer")
        literal = build_literal()
        prefix = prefix_corpus(docs, literal_mb)
        say(f"training the literal algorithm on {literal_mb:g} MB, {literal_merges} merges")
        rules_path = scratch / "literal-rules.txt"
        wall, maxrss = run_measured(
            [str(literal), str(prefix), str(literal_merges), str(rules_path)], scratch / "literal.log"
        )
        literal_row = json.loads((scratch / "literal.log").read_text().strip().splitlines()[-1])
        literal_row.update(wait4_maxrss_mb=maxrss, process_seconds=wall)
        say("training Tokfen on the same prefix")
        tokfen_row = run_worker("train_tokfen", scratch, corpus=str(prefix), merges=literal_merges)
        tokfen_rules_path = scratch / "tokfen-prefix-rules.json"
        run_worker("learn_rules", scratch, corpus=str(prefix), merges=literal_merges,
                   rules_out=str(tokfen_rules_path), rules_only=True, repeats=1)
        literal_rules = [tuple(map(int, line.split()[1:])) for line in rules_path.read_text().splitlines()]
        tokfen_rules = [tuple(r) for r in json.loads(tokfen_rules_path.read_text())["rules"]]
        literal_size = len(prefix.read_bytes()) / MB
        results["literal"] = {
            "mb": literal_size,
            "merges": literal_merges,
            "literal": literal_row,
            "tokfen": tokfen_row,
            "same_rules": literal_rules == tokfen_rules,
            "speedup": literal_row["seconds"] / tokfen_row["seconds"],
        }

    # Encoding with Tokfen's rules: Tokfen itself, then the peers given them.
    threads = os.cpu_count() or 1
    for corpus, path in corpora.items():
        mb = results["corpora"][corpus]["mb"]
        done_for: dict[int, int] = {}  # rules learned -> first merge count that learned them
        for merges in merges_list:
            say(f"Tokfen rules for {corpus}, {merges} merges; Tokfen encode/decode")
            rules_path = scratch / f"rules-{corpus}-{merges}.json"
            tokfen_ids = scratch / "ids-tokfen.bin"
            tokfen = run_worker("learn_rules", scratch, corpus=str(path), merges=merges,
                                rules_out=str(rules_path), repeats=repeats, ids_out=str(tokfen_ids))
            if tokfen["learned"] in done_for:
                say(f"  only {tokfen['learned']} rules learned, as for {done_for[tokfen['learned']]} merges; skipping the peers")
                continue
            done_for[tokfen["learned"]] = merges
            rows = [("Tokfen", tokfen, tokfen_ids)]
            peers = [
                ("tiktoken", "encode_tiktoken", False),
                ("tokenizers (64 KB pieces)", "encode_tokenizers", False),
                (f"tiktoken batch, {threads} threads", "encode_tiktoken", True),
                (f"tokenizers batch, {threads} threads", "encode_tokenizers", True),
            ]
            for label, task, batch in peers:
                say(f"  {label} encode" + ("" if batch else "/decode"))
                ids_path = scratch / f"ids-{task}-{batch}.bin"
                row = run_worker(task, scratch, corpus=str(path), rules=str(rules_path), repeats=repeats,
                                 batch=batch, ids_out=str(ids_path))
                rows.append((label, row, ids_path))
            for label, row, ids_path in rows:
                decode = row["decode_seconds"]
                results["encoding"].append(
                    {
                        "corpus": corpus,
                        "merges": merges,
                        "rules": tokfen["learned"],
                        "encoder": label,
                        "encode_mb_s": mb / row["encode_seconds"],
                        "encode_cpu_per_wall": row["encode_cpu_seconds"] / row["encode_seconds"],
                        "decode_mb_s": mb / decode if decode else None,
                        "tokens": row["tokens"],
                        "ends_differing": compare_ids(tokfen_ids, ids_path, rules_path),
                        "duplicates": row.get("duplicates", 0),
                        "peak_rss_mb": row["peak_rss_mb"],
                    }
                )
            for _, _, ids_path in rows[1:]:
                ids_path.unlink()
            tokfen_ids.unlink()

    results["total_seconds"] = time.perf_counter() - started
    machine_busy, own = busy_cpu_seconds()
    results["other_cpu_seconds"] = max(0.0, (machine_busy - machine_busy_at_start) - (own - own_at_start))
    report = render_report(results)
    print(report)
    # A quick run keeps its own files, so it never overwrites a full run's.
    stem = "quick-" if quick else ""
    (RESULTS / f"{stem}results.json").write_text(json.dumps(results, indent=1))
    (RESULTS / f"{stem}results.md").write_text(report + "\n")
    try:
        make_plot(results, RESULTS / f"{stem}benchmark.png")
        print(f"\nplot: bench/results/{stem}benchmark.png; tables: bench/results/{stem}results.md")
    except ImportError:
        print("\nmatplotlib is not installed: no plot", file=sys.stderr)


def render_report(results: dict) -> str:
    out = [
        f"Machine: {results['machine']}",
        f"Packages: {results['packages']}; Tokfen at {results['revision']}",
        f"Date: {results['date']}; whole run {results['total_seconds']:.0f} s; 1-minute load average before it "
        f"{results['load_at_start']:.2f}; CPU time other processes took during it: "
        f"{results['other_cpu_seconds']:.0f} s ({100 * results['other_cpu_seconds'] / results['total_seconds']:.0f}% of one core)",
        "",
        "Corpora:",
    ]
    for name, corpus in results["corpora"].items():
        out.append(f"- {name}: {corpus['mb']:.1f} MB, {100 * corpus['non_ascii_share']:.0f}% of bytes non-ASCII")
    out += ["", f"Pre-tokenizer pattern given to the peers (Tokfen's words): {WORD_PATTERN}"]
    out += ["", "Peak RSS of a bare interpreter that only imports the library:"]
    out.append(
        render_table(["library", "peak RSS (MB)"], [[b["module"], f"{b['peak_rss_mb']:.0f}"] for b in results["baseline"]], "lr")
    )

    out += ["", "Training (fresh process per run; wall and CPU time of the training call, peak RSS of the whole process):"]
    rows = []
    for r in results["training"]:
        rows.append(
            [r["corpus"], r["merges"], r["trainer"], r["learned"], fmt_s(r["seconds"]), fmt_s(r["cpu_seconds"]),
             f"{r['peak_rss_mb']:.0f}"]
        )
    out.append(render_table(["corpus", "merges", "trainer", "learned", "wall (s)", "CPU (s)", "peak RSS (MB)"], rows, "lrlrrrr"))

    lit = results["literal"]
    if lit:
        out += [
            "",
            f"Literal algorithm (tests/oracle) vs Tokfen, python-docs prefix of {lit['mb']:.1f} MB, {lit['merges']} merges:",
        ]
        rows = [
            ["literal (C++)", lit["literal"]["learned"], fmt_s(lit["literal"]["seconds"]), f"{lit['literal']['peak_rss_mb']:.0f}"],
            ["Tokfen", lit["tokfen"]["learned"], f"{lit['tokfen']['seconds']:.3f}", f"{lit['tokfen']['peak_rss_mb']:.0f}"],
        ]
        out.append(render_table(["trainer", "learned", "wall (s)", "peak RSS (MB)"], rows, "lrrr"))
        out.append(
            f"Tokfen is {lit['speedup']:.0f}x faster; the two learned "
            + ("the same rules in the same order." if lit["same_rules"] else "DIFFERENT rules.")
        )

    out += [
        "",
        "Encoding and decoding the whole corpus with Tokfen's learned rules (CPU/wall above 1 means more than one thread):",
    ]
    rows = []
    for r in results["encoding"]:
        decode = f"{r['decode_mb_s']:.1f}" if r["decode_mb_s"] else "-"
        rows.append(
            [r["corpus"], r["merges"], r["rules"], r["encoder"], f"{r['encode_mb_s']:.1f}",
             f"{r['encode_cpu_per_wall']:.2f}", decode, r["tokens"],
             "identical" if r["ends_differing"] == 0 else f"{r['ends_differing']} token ends differ"]
        )
    out.append(
        render_table(
            ["corpus", "merges", "rules", "encoder", "encode MB/s", "CPU/wall", "decode MB/s", "tokens", "ids vs Tokfen's"],
            rows,
            "lrrlrrrrl",
        )
    )
    return "\n".join(out)


if __name__ == "__main__":
    main()
