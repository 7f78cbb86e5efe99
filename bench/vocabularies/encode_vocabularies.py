"""Encoding with OpenAI's o200k and cl100k vocabularies: Tokfen against
tiktoken and the fast encoders on PyPI, on one thread and on two.

Usage: encode_vocabularies.py [--quick] [--size-mib 20] [--warmup-mib 1]
           [--runs 3] [--vocabularies o200k,cl100k] [--encoders NAME,...]
           [--piece-kib 64] [--tokfen-build DIR]

Every encoder loads the same vocabulary from the same local rank file
(rank_files.py; nothing is downloaded) and encodes the same text
(mixed_text.py: prose, code and seven scripts). Each run of each call is a
fresh process (encode_worker.py) that loads the vocabulary, warms up on a
different stretch of text and times one call on the whole text; the runs of
all calls are taken in turns, so that a busy spell of the machine does not
fall on one encoder's runs alone. The table gives the best and the median of
the runs, in MB (10^6 bytes of UTF-8) per second of wall time, the best run's
processor time over its wall time (all threads), and the best rate per
second of processor time, which another process competing for the cores
disturbs less than the wall time.

One thread: one call on the whole text. Two threads: the library's batch
call on the text cut into pieces of about --piece-kib KiB (at places where
encoding the pieces one by one gives the ids of the whole text), on two
threads. The factor is against tiktoken: encode_ordinary for one thread,
encode_ordinary_batch(num_threads=2) for two.

Every call's ids (the pieces' joined) are compared with tiktoken's
encode_ordinary on the whole text; a difference is shown in the table and on
standard error, with where it starts, and never stops the run. A library
that is not installed is left out, with a line saying so.

--quick: a 1 MiB text, one run, to check the harness in a few seconds.
"""

from __future__ import annotations

import argparse
import base64
import datetime
import importlib.util
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.append(str(HERE.parent))  # bench/

from encoders import ENCODERS, TOKFEN_MODULE_DIR  # noqa: E402
from locations import RESULTS  # noqa: E402
from machine import busy_cpu_seconds, machine_description, package_versions, tokfen_revision  # noqa: E402
from mixed_text import TEXT_DIR, build_texts  # noqa: E402
from rank_files import VOCABULARIES, rank_file  # noqa: E402
from report import render_table  # noqa: E402

WORKER = HERE / "encode_worker.py"
MB = 1e6
REFERENCE = ("tiktoken", 0)  # encode_ordinary: every call's ids are compared with these
TWO_THREAD_BASELINE = ("tiktoken", 1)
GOAL_ONE_THREAD = 5.0  # Tokfen at least 5x tiktoken on one thread
GOAL_TWO_THREADS = 1.8  # encode_batch on two threads at least 1.8x one thread


# Set by --tokfen-build: the directory of the Tokfen module the workers load.
TOKFEN_BUILD: str | None = None


def say(message: str) -> None:
    print(message, file=sys.stderr, flush=True)


def unavailable_reason(name: str) -> str | None:
    encoder = ENCODERS[name]
    if name == "Tokfen":
        probe = subprocess.run([sys.executable, "-c", "import encoders; encoders.import_tokfen().BytePairEncoder"
                                ".from_tiktoken"], capture_output=True, text=True, env=worker_environment(1), cwd=HERE)
        if probe.returncode != 0:
            last = (probe.stderr.strip().splitlines() or ["?"])[-1]
            if "ModuleNotFoundError" in last:
                return f"Tokfen is not installed (scripts/setup.sh, or --tokfen-build DIR): {last}"
            if "AttributeError" in last:
                return "this build of Tokfen has no BytePairEncoder.from_tiktoken"
            return f"Tokfen cannot be loaded: {last}"
    elif importlib.util.find_spec(encoder.module) is None:
        return f"{name} is not installed (pip install -e '.[bench]')"
    return None


def worker_environment(threads: int) -> dict:
    env = dict(os.environ)
    if TOKFEN_BUILD:
        env[TOKFEN_MODULE_DIR] = TOKFEN_BUILD
    env["RAYON_NUM_THREADS"] = str(threads)  # the Rust peers' pools: riptoken, wordchipper, fastokens' batch
    env["FASTOKENS_BPE_THREADS"] = str(threads)  # fastokens' threads within one call (all cores by default)
    env.pop("FASTOKENS_SEGMENT_CACHE", None)  # would keep whole texts from call to call
    return env


def run_worker(spec: dict, threads: int, scratch: pathlib.Path, tag: str) -> dict:
    result_out = scratch / f"{tag}.json"
    result_out.unlink(missing_ok=True)
    spec = dict(spec, result_out=str(result_out))
    process = subprocess.run([sys.executable, str(WORKER), json.dumps(spec)], capture_output=True, text=True,
                             env=worker_environment(threads), cwd=HERE)
    if process.returncode != 0:
        lines = (process.stderr or process.stdout).strip().splitlines() or [f"status {process.returncode}"]
        return {"error": lines[-1]}
    return json.loads(result_out.read_text())


def token_lengths(vocabulary: str):
    """Each id's length in bytes, from the rank file (for locating a difference)."""
    import numpy

    lengths = {}
    for line in rank_file(vocabulary).read_bytes().splitlines():
        if line:
            token, rank = line.split()
            lengths[int(rank)] = len(base64.b64decode(token))
    table = numpy.zeros(max(lengths) + 1, dtype=numpy.int64)
    for rank, length in lengths.items():
        table[rank] = length
    return table


def compare_ids(ours: pathlib.Path, reference: pathlib.Path, vocabulary: str, text: bytes) -> dict:
    import numpy

    a = numpy.fromfile(ours, dtype=numpy.uint32)
    b = numpy.fromfile(reference, dtype=numpy.uint32)
    if a.size == b.size and numpy.array_equal(a, b):
        return {"identical": True}
    shorter = min(a.size, b.size)
    differing = numpy.flatnonzero(a[:shorter] != b[:shorter])
    first = int(differing[0]) if differing.size else shorter
    lengths = token_lengths(vocabulary)
    offset = int(lengths[b[:first]].sum())
    return {"identical": False, "tokens": int(a.size), "reference_tokens": int(b.size),
            "differing_positions": int(differing.size), "first_difference_token": first,
            "first_difference_byte": offset, "text_there": text[offset:offset + 60].decode("utf-8", "replace")}


def describe(comparison: dict | None) -> str:
    if comparison is None:
        return "-"
    if comparison["identical"]:
        return "identical"
    return (f"DIFFER: {comparison['tokens']} tokens against {comparison['reference_tokens']}, first at byte "
            f"{comparison['first_difference_byte']} ({comparison['text_there'][:24]!r})")


def measurements(names: list[str]) -> list[tuple[str, int]]:
    """(encoder, call index) in table order, tiktoken's first."""
    ordered = ["tiktoken"] + [n for n in names if n != "tiktoken"]
    return [(name, index) for name in ordered for index in range(len(ENCODERS[name].calls))]


def run_vocabulary(vocabulary: str, names: list[str], args, text_path, warmup_path, scratch) -> list[dict]:
    text = text_path.read_bytes()
    mb = len(text) / MB
    rows = {key: {"key": list(key), "vocabulary": vocabulary, "encoder": key[0],
                  "call": ENCODERS[key[0]].calls[key[1]].label,
                  "threads": ENCODERS[key[0]].calls[key[1]].threads, "runs": [], "errors": []}
            for key in measurements(names)}
    base = {"vocabulary": vocabulary, "text": str(text_path), "warmup": str(warmup_path),
            "piece_chars": args.piece_kib * 1024}
    for run in range(args.runs):
        for (name, index), row in rows.items():
            say(f"{vocabulary}: {name} {row['call']}, {row['threads']} thread(s), run {run + 1} of {args.runs}")
            tag = f"{vocabulary}-{name}-{index}".replace(" ", "_").replace("(", "").replace(")", "")
            spec = dict(base, encoder=name, call=index)
            if run == 0:
                spec["ids_out"] = str(scratch / f"{tag}.ids")
            result = run_worker(spec, row["threads"], scratch, tag)
            if "error" in result:
                say(f"  failed: {result['error']}")
                row["errors"].append(result["error"])
            else:
                row["runs"].append(result)

    reference_ids = scratch / "{}-{}-{}.ids".format(vocabulary, *REFERENCE)
    if not reference_ids.exists():
        raise RuntimeError(f"tiktoken's encode_ordinary failed with {vocabulary}: nothing to compare with")
    out = []
    for (name, index), row in rows.items():
        tag = f"{vocabulary}-{name}-{index}".replace(" ", "_").replace("(", "").replace(")", "")
        if row["runs"]:
            rates = [mb / r["seconds"] for r in row["runs"]]
            best = min(row["runs"], key=lambda r: r["seconds"])
            row.update(mb_s_best=max(rates), mb_s_median=statistics.median(rates),
                       cpu_per_wall=best["cpu_seconds"] / best["seconds"],
                       mb_per_cpu_s=max(mb / r["cpu_seconds"] for r in row["runs"]), tokens=best["tokens"],
                       pieces=best["pieces"], load_seconds=min(r["load_seconds"] for r in row["runs"]))
            ids = scratch / f"{tag}.ids"
            row["comparison"] = (compare_ids(ids, reference_ids, vocabulary, text) if ids.exists()
                                 else None) if (name, index) != REFERENCE else None
            if row["comparison"] and not row["comparison"]["identical"]:
                say(f"MISMATCH with {vocabulary}: {name} {row['call']} ({row['threads']} threads): "
                    f"{row['comparison']}")
        row["mb"] = mb
        out.append(row)
    for ids in scratch.glob(f"{vocabulary}-*.ids"):
        ids.unlink()
    return out


def factor_rows(rows: list[dict]) -> None:
    def best(key):
        found = [r for r in rows if tuple(r["key"]) == key and "mb_s_best" in r]
        return found[0]["mb_s_best"] if found else None

    one, two = best(REFERENCE), best(TWO_THREAD_BASELINE)
    reference = [r for r in rows if tuple(r["key"]) == REFERENCE and "mb_per_cpu_s" in r]
    for row in rows:
        baseline = one if row["threads"] == 1 else two
        if "mb_s_best" in row and baseline:
            row["factor"] = row["mb_s_best"] / baseline
        if "mb_per_cpu_s" in row and reference:
            row["factor_per_cpu_s"] = row["mb_per_cpu_s"] / reference[0]["mb_per_cpu_s"]


def render_rows(rows: list[dict]) -> str:
    table = []
    for r in rows:
        if "mb_s_best" not in r:
            table.append([r["vocabulary"], r["encoder"], r["call"], r["threads"], "-", "-", "-", "-", "-", "-",
                          "failed: " + "; ".join(sorted(set(r["errors"])))[:80]])
            continue
        table.append([r["vocabulary"], r["encoder"], r["call"], r["threads"], f"{r['mb_s_best']:.1f}",
                      f"{r['mb_s_median']:.1f}", f"{r['cpu_per_wall']:.2f}", f"{r['mb_per_cpu_s']:.1f}",
                      f"{r.get('factor', 0):.2f}x",
                      r["tokens"], "(the reference)" if tuple(r["key"]) == REFERENCE else describe(r["comparison"])])
    return render_table(["vocabulary", "encoder", "call", "threads", "MB/s best", "MB/s median", "CPU/wall",
                         "MB per CPU s", "x tiktoken", "tokens", "ids vs tiktoken's encode_ordinary"], table,
                        "lllrrrrrrrl")


def goals(rows: list[dict]) -> list[str]:
    out = []
    for vocabulary in dict.fromkeys(r["vocabulary"] for r in rows):
        mine = {(r["call"], r["threads"]): r for r in rows
                if r["vocabulary"] == vocabulary and r["encoder"] == "Tokfen" and "mb_s_best" in r}
        peers = [r for r in rows if r["vocabulary"] == vocabulary and r["encoder"] not in ("Tokfen", "tiktoken")
                 and "mb_s_best" in r]
        if not mine:
            out.append(f"- {vocabulary}: no Tokfen figures")
            continue
        numpy_row, list_row = mine.get(("encode_to_numpy", 1)), mine.get(("encode (list)", 1))
        for row in (numpy_row, list_row):
            if row and "factor" in row:
                verdict = "met" if row["factor"] >= GOAL_ONE_THREAD else "NOT met"
                out.append(f"- {vocabulary}, one thread, {row['call']}: {row['factor']:.2f}x tiktoken "
                           f"(goal {GOAL_ONE_THREAD:g}x: {verdict}); per processor second "
                           f"{row['factor_per_cpu_s']:.2f}x")
        for threads in (1, 2):
            ours = max((r for r in mine.values() if r["threads"] == threads), key=lambda r: r["mb_s_best"],
                       default=None)
            theirs = max((r for r in peers if r["threads"] == threads), key=lambda r: r["mb_s_best"], default=None)
            if ours and theirs:
                verdict = "ahead" if ours["mb_s_best"] > theirs["mb_s_best"] else "NOT ahead"
                out.append(f"- {vocabulary}, {threads} thread{'s' if threads > 1 else ''}: Tokfen {ours['call']} "
                           f"{ours['mb_s_best']:.1f} MB/s against the fastest peer, {theirs['encoder']} "
                           f"{theirs['call']}, {theirs['mb_s_best']:.1f} MB/s: {verdict}")
        one, two = mine.get(("encode_batch", 1)), mine.get(("encode_batch", 2))
        if one and two:
            ratio = two["mb_s_best"] / one["mb_s_best"]
            verdict = "met" if ratio >= GOAL_TWO_THREADS else "NOT met"
            if two["cpu_per_wall"] < GOAL_TWO_THREADS:
                verdict += (f", but its best run had only {two['cpu_per_wall']:.2f} cores: other processes kept "
                            "the second one busy, so this says nothing of the goal")
            out.append(f"- {vocabulary}: encode_batch on two threads {ratio:.2f}x one thread "
                       f"(goal {GOAL_TWO_THREADS:g}x: {verdict})")
        differing = [r for r in rows if r["vocabulary"] == vocabulary and r.get("comparison")
                     and not r["comparison"]["identical"]]
        out.append(f"- {vocabulary}: ids " + ("identical to tiktoken's in every call" if not differing else
                   "DIFFER in " + ", ".join(f"{r['encoder']} {r['call']}" for r in differing)))
    return out


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--size-mib", type=float, default=None, help="the measured text (20; 1 with --quick)")
    parser.add_argument("--warmup-mib", type=float, default=None, help="the warm-up text (1; 0.25 with --quick)")
    parser.add_argument("--runs", type=int, default=None, help="fresh processes per call (3; 1 with --quick)")
    parser.add_argument("--vocabularies", default="o200k,cl100k")
    parser.add_argument("--encoders", default=",".join(ENCODERS), help="among " + ", ".join(ENCODERS))
    parser.add_argument("--piece-kib", type=int, default=64)
    parser.add_argument("--tokfen-build", help="measure the Tokfen module built in this directory (e.g. "
                        "build/rel with -DTOKFEN_BUILD_PYTHON=ON) rather than the installed one")
    args = parser.parse_args()
    global TOKFEN_BUILD
    TOKFEN_BUILD = str(pathlib.Path(args.tokfen_build).resolve()) if args.tokfen_build else None
    args.size_mib = args.size_mib or (1 if args.quick else 20)
    args.warmup_mib = args.warmup_mib or (0.25 if args.quick else 1)
    args.runs = args.runs or (1 if args.quick else 3)
    vocabularies = args.vocabularies.split(",")
    for vocabulary in vocabularies:
        if vocabulary not in VOCABULARIES:
            parser.error(f"--vocabularies: {vocabulary!r} is none of {', '.join(VOCABULARIES)}")
    requested = args.encoders.split(",")
    for name in requested:
        if name not in ENCODERS:
            parser.error(f"--encoders: {name!r} is none of {', '.join(ENCODERS)}")

    left_out = {name: reason for name in dict.fromkeys(["tiktoken"] + requested)
                if (reason := unavailable_reason(name))}
    if "tiktoken" in left_out:
        sys.exit(f"tiktoken is the reference and cannot be left out: {left_out['tiktoken']}")
    names = [n for n in dict.fromkeys(["tiktoken"] + requested) if n not in left_out]

    say("building the text and the rank files")
    text_path, warmup_path = build_texts(args.size_mib, args.warmup_mib)
    for vocabulary in vocabularies:
        rank_file(vocabulary)
    scratch = TEXT_DIR / "runs"
    scratch.mkdir(parents=True, exist_ok=True)

    started, busy_before = time.perf_counter(), busy_cpu_seconds()
    load_before = os.getloadavg()[0]
    rows = []
    for vocabulary in vocabularies:
        vocabulary_rows = run_vocabulary(vocabulary, names, args, text_path, warmup_path, scratch)
        factor_rows(vocabulary_rows)
        rows += vocabulary_rows
    wall = time.perf_counter() - started
    busy_after = busy_cpu_seconds()
    others = (busy_after[0] - busy_before[0]) - (busy_after[1] - busy_before[1])

    distributions = sorted({ENCODERS[n].distribution for n in names} | {"numpy"})
    import numpy

    text = numpy.fromfile(text_path, dtype=numpy.uint8)
    header = [
        f"Machine: {machine_description()}",
        f"Date: {datetime.date.today().isoformat()}; Tokfen at {tokfen_revision()}"
        + (f", the module built in {args.tokfen_build}" if args.tokfen_build else ""),
        f"Packages: {package_versions(distributions)}",
        f"Command: {' '.join([pathlib.Path(sys.executable).name, 'bench/vocabularies/' + pathlib.Path(__file__).name] + sys.argv[1:])}",
        f"Text: {text_path.name}, {text.size / MB:.1f} MB, {100 * numpy.mean(text >= 0x80):.0f}% of "
        f"bytes non-ASCII; warm-up {warmup_path.name}; pieces of {args.piece_kib} KiB for the batch calls; "
        f"{args.runs} run(s) of each call, each in a fresh process",
        f"Whole run {wall:.0f} s; 1-minute load average before it {load_before:.2f}; other processes took "
        f"{others:.0f} s of CPU meanwhile ({100 * others / wall:.0f}% of one core)",
    ]
    header += [f"Left out: {reason}" for reason in left_out.values()]
    report = "\n".join(header + ["", render_rows(rows), "", "Against the goals:"] + goals(rows))
    print(report)

    RESULTS.mkdir(parents=True, exist_ok=True)
    stem = "quick-vocabularies" if args.quick else "vocabularies"
    (RESULTS / f"{stem}.md").write_text(report + "\n")
    (RESULTS / f"{stem}.json").write_text(json.dumps({"header": header, "rows": rows}, indent=1))


if __name__ == "__main__":
    main()
