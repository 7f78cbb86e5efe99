"""Benchmarks Tokfen against the literal algorithm and five peers.

Usage: run_benchmark.py [--quick] [--merges 1000,8000,32000] [--size-mb 40] ...

In one run, on the same corpora and the same numbers of merges:
  training  - wall time, CPU time and peak RSS of a fresh process per trainer:
              Tokfen, the literal algorithm of tests/oracle (a small C++ program,
              on a prefix of the corpus only), Hugging Face `tokenizers`
              (BpeTrainer, byte-level), `sentencepiece` (BPE, byte fallback),
              `rustbpe` and `bpeasy` (both given Tokfen's words);
  reading   - Tokfen's train(path, 0) against `LC_ALL=C wc -w` on a large
              file in the page cache;
  encoding  - encode and decode throughput of Tokfen, of `tiktoken` given
              Tokfen's learned vocabulary, of a `tokenizers` BPE model given
              Tokfen's learned rules and of `rustbpe` with its own; and
              Tokfen's encode_to_numpy and encode_batch against its encode;
  patterns  - with tiktoken's split patterns (cl100k, o200k): Tokfen's
              training against rustbpe's and bpeasy's given the same pattern
              (time, peak RSS, bytes per token), Tokfen's reading rate with
              the cl100k rule, and Tokfen's encoding of a pattern model
              against tiktoken's with the same model (`--patterns-only` runs
              just these).
It prints the tables, and writes them with a plot to bench/results/.
See bench/README.md for what each figure means.
"""

from __future__ import annotations

import argparse
import datetime
import json
import os
import shutil
import sys
import time

import runners
from corpora import MB, build_multibyte, build_python_docs, prefix_corpus, repeated_corpus
from literal_comparison import compare_with_literal
from locations import RESULTS, ROOT, WORK
from machine import busy_cpu_seconds, machine_description, package_versions, tokfen_revision
from measure import run_worker
from reading_rate import measure_reading
from pattern_encoding import encode_with_patterns
from pattern_reading import measure_pattern_reading
from pattern_report import render_pattern_header, render_pattern_report
from pattern_training import train_with_patterns
from report import render_report
from rules import compare_ids


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="smoke run: 2 MB corpora, 1000 merges, tiny literal run")
    parser.add_argument("--merges", help="comma-separated merge counts (default 1000,8000,32000; quick: 1000)")
    parser.add_argument("--size-mb", type=float, help="cap of the python-docs corpus in MB (default 40; quick: 2)")
    parser.add_argument("--corpora", default="python-docs,multibyte", help="which corpora (default both)")
    parser.add_argument("--literal-mb", type=float, help="prefix of python-docs the literal trainer gets (default 8; quick: 0.3)")
    parser.add_argument("--literal-merges", type=int, help="merges for the literal comparison (default 8000; quick: 1000)")
    parser.add_argument("--skip-literal", action="store_true", help="do not build or run the literal trainer")
    parser.add_argument("--repeats", type=int, help="encode/decode timings keep the best of this many runs (default 1; quick: 3)")
    parser.add_argument("--reading-mb", type=float, help="size of the file the reading rate is measured on (default 300; quick: 64)")
    parser.add_argument("--reading-runs", type=int, default=3, help="the reading rate keeps the best of this many runs (default 3)")
    parser.add_argument("--skip-reading", action="store_true", help="do not measure the reading rate")
    parser.add_argument("--bulk-merges", type=int, default=8000, help="rules for Tokfen's bulk encoding calls (default 8000)")
    parser.add_argument("--bulk-repeats", type=int, default=3, help="the bulk encoding calls keep the best of this many runs (default 3)")
    parser.add_argument("--patterns-only", action="store_true", help="run only the split-pattern rows")
    parser.add_argument("--skip-patterns", action="store_true", help="do not run the split-pattern rows")
    parser.add_argument("--pattern-rules", default="cl100k,o200k", help="named patterns to train with (default cl100k,o200k)")
    parser.add_argument("--pattern-merges", help="merge counts of the split-pattern rows (default 8000,32000; quick: 1000)")
    parser.add_argument("--pattern-reading-rule", default="cl100k", help="named pattern of the reading rows (default cl100k)")
    return parser.parse_args()


def main() -> None:
    args = parse_arguments()
    quick = args.quick
    merges_list = [int(m) for m in (args.merges or ("1000" if quick else "1000,8000,32000")).split(",")]
    size_mb = args.size_mb or (2.0 if quick else 40.0)
    literal_mb = args.literal_mb or (0.3 if quick else 8.0)
    literal_merges = args.literal_merges or (1000 if quick else 8000)
    repeats = args.repeats or (3 if quick else 1)
    reading_mb = args.reading_mb or (64.0 if quick else 300.0)
    corpus_names = [c.strip() for c in args.corpora.split(",") if c.strip()]
    patterns_only = args.patterns_only
    run_patterns = not args.skip_patterns
    if patterns_only and args.skip_patterns:
        sys.exit("--patterns-only and --skip-patterns exclude each other")
    if patterns_only:
        corpus_names = ["python-docs"]
    pattern_rules = [r.strip() for r in args.pattern_rules.split(",") if r.strip()]
    pattern_merges = [int(m) for m in (args.pattern_merges or ("1000" if quick else "8000,32000")).split(",")]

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
    present = [r for r in runners.RUNNERS if runners.installed(r)]
    left_out = [f"{r.PACKAGE} (not installed)" for r in runners.RUNNERS if r not in present]
    for note in left_out:
        say(f"leaving out {note}")
    say("building corpora")
    docs = build_python_docs(size_mb)
    corpora = {"python-docs": docs, "multibyte": build_multibyte(docs)}
    corpora = {name: corpora[name] for name in corpus_names}
    results: dict = {
        "date": datetime.date.today().isoformat(),
        "machine": machine_description(),
        "packages": package_versions([r.PACKAGE for r in runners.RUNNERS]),
        "revision": tokfen_revision(),
        "load_at_start": load,
        "settings": {"merges": merges_list, "size_mb": size_mb, "quick": quick, "repeats": repeats,
                     "reading_mb": reading_mb, "bulk_merges": args.bulk_merges, "patterns_only": patterns_only,
                     "pattern_rules": pattern_rules, "pattern_merges": pattern_merges},
        "left_out": left_out,
        "corpora": {},
        "baseline": [],
        "training": [],
        "literal": None,
        "reading": None,
        "encoding": [],
        "bulk_encoding": None,
        "pattern_training": [],
        "pattern_reading": None,
        "pattern_encoding": [],
    }
    for name, path in corpora.items():
        data = path.read_bytes()
        results["corpora"][name] = {
            "path": str(path.relative_to(ROOT)),
            "mb": len(data) / MB,
            "non_ascii_share": sum(data.count(bytes([b])) for b in range(128, 256)) / max(len(data), 1),
        }

    if patterns_only:
        run_pattern_rows(args, results, docs, pattern_rules, pattern_merges, reading_mb, repeats, present, scratch, say)
        finish(results, started, machine_busy_at_start, own_at_start, quick)
        return

    say("baseline RSS of bare interpreters")
    for runner in present:
        row = run_worker("baseline", scratch, module=runner.MODULE)
        results["baseline"].append({"module": runner.MODULE, "peak_rss_mb": row["peak_rss_mb"]})

    # Training: every trainer in a fresh process, on every corpus and merge count.
    trainers = [trainer for runner in present for trainer in runner.TRAINERS]
    for corpus, path in corpora.items():
        for merges in merges_list:
            for label, task, extra in trainers:
                say(f"training {label} on {corpus}, {merges} merges")
                row = run_worker(task, scratch, corpus=str(path), merges=merges, **extra)
                results["training"].append({"corpus": corpus, "merges": merges, "trainer": label, **row})

    if not args.skip_literal and "python-docs" in corpora:
        results["literal"] = compare_with_literal(prefix_corpus(docs, literal_mb), literal_merges, scratch, say)

    if not args.skip_reading:
        say(f"reading rate on python-docs repeated to {reading_mb:g} MB")
        results["reading"] = measure_reading(repeated_corpus(docs, reading_mb), args.reading_runs, scratch)

    encoders = [encoder for runner in present for encoder in runner.ENCODERS]
    encoders.sort(key=lambda encoder: encoder[2].get("batch", False))  # one call each first, then the batches
    for corpus, path in corpora.items():
        results["encoding"] += encode_with_tokfen_rules(corpus, path, results["corpora"][corpus]["mb"],
                                                        merges_list, encoders, repeats, scratch, say)

    if "python-docs" in corpora:
        say(f"Tokfen's bulk encoding calls, {args.bulk_merges} rules")
        row = run_worker("bulk_encode", scratch, corpus=str(docs), merges=args.bulk_merges, repeats=args.bulk_repeats)
        results["bulk_encoding"] = {"corpus": "python-docs", "mb": results["corpora"]["python-docs"]["mb"],
                                    "repeats": args.bulk_repeats, **row}

    if run_patterns and "python-docs" in corpora:
        run_pattern_rows(args, results, docs, pattern_rules, pattern_merges, reading_mb, repeats, present, scratch, say)
    finish(results, started, machine_busy_at_start, own_at_start, quick)


def run_pattern_rows(args, results, docs, rules, merges_list, reading_mb, repeats, present, scratch, say) -> None:
    """Training, reading and encoding with tiktoken's split patterns."""
    results["pattern_corpus_mb"] = results["corpora"]["python-docs"]["mb"]
    results["pattern_training"] = train_with_patterns(docs, rules, merges_list, runners.pattern_trainers(present),
                                                      scratch, say)
    if not args.skip_reading:
        say(f"reading rate with the {args.pattern_reading_rule} pattern on python-docs repeated to {reading_mb:g} MB")
        results["pattern_reading"] = measure_pattern_reading(repeated_corpus(docs, reading_mb),
                                                             args.pattern_reading_rule, args.reading_runs, scratch)
    results["pattern_encoding"] = encode_with_patterns(docs, results["pattern_corpus_mb"], rules, merges_list,
                                                       max(repeats, 3), scratch, say,
                                                       tiktoken_present=runners.installed(runners.tiktoken))


def finish(results, started, machine_busy_at_start, own_at_start, quick) -> None:
    results["total_seconds"] = time.perf_counter() - started
    machine_busy, own = busy_cpu_seconds()
    results["other_cpu_seconds"] = max(0.0, (machine_busy - machine_busy_at_start) - (own - own_at_start))
    write_results(results, quick)


def encode_with_tokfen_rules(corpus, path, mb, merges_list, encoders, repeats, scratch, say) -> list[dict]:
    """Tokfen's rules learned for each merge count, Tokfen's encode/decode with
    them, then every encoder's, each in a fresh process, ids compared with Tokfen's."""
    out = []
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
        rows = [("Tokfen", tokfen, tokfen_ids, rules_path)]
        for label, task, extra in encoders:
            say(f"  {label} encode" + ("" if extra.get("batch") else "/decode"))
            ids_path = scratch / f"ids-{task}-{extra.get('batch')}.bin"
            spec = dict(corpus=str(path), repeats=repeats, ids_out=str(ids_path), **extra)
            if extra.get("own_rules"):
                vocab_path = scratch / f"vocab-{task}-{extra.get('batch')}.json"
                spec.update(merges=merges, vocab_out=str(vocab_path))
            else:
                vocab_path = rules_path
                spec.update(rules=str(rules_path))
            row = run_worker(task, scratch, **spec)
            rows.append((label, row, ids_path, vocab_path))
        for label, row, ids_path, vocab_path in rows:
            decode = row["decode_seconds"]
            out.append(
                {
                    "corpus": corpus,
                    "merges": merges,
                    "rules": tokfen["learned"],
                    "encoder": label,
                    "encode_mb_s": mb / row["encode_seconds"],
                    "encode_cpu_per_wall": row["encode_cpu_seconds"] / row["encode_seconds"],
                    "decode_mb_s": mb / decode if decode else None,
                    "tokens": row["tokens"],
                    "ends_differing": compare_ids(tokfen_ids, rules_path, ids_path, vocab_path),
                    "own_rules": vocab_path != rules_path,
                    "own_learned": row.get("learned") if vocab_path != rules_path else None,
                    "duplicates": row.get("duplicates", 0),
                    "peak_rss_mb": row["peak_rss_mb"],
                }
            )
        for _, _, ids_path, vocab_path in rows[1:]:
            ids_path.unlink()
            if vocab_path != rules_path:
                vocab_path.unlink()
        tokfen_ids.unlink()
    return out


def write_results(results: dict, quick: bool) -> None:
    patterns_only = results["settings"]["patterns_only"]
    if patterns_only:
        report = "\n".join(render_pattern_header(results) + render_pattern_report(results))
    else:
        report = "\n".join([render_report(results)] + render_pattern_report(results))
    print(report)
    # A quick run keeps its own files, so it never overwrites a full run's; nor does a run of the patterns only.
    stem = ("quick-" if quick else "") + ("patterns-" if patterns_only else "")
    (RESULTS / f"{stem}results.json").write_text(json.dumps(results, indent=1))
    (RESULTS / f"{stem}results.md").write_text(report + "\n")
    if patterns_only:
        print(f"\ntables: bench/results/{stem}results.md")
        return
    try:
        from plot import make_plot

        make_plot(results, RESULTS / f"{stem}benchmark.png")
        print(f"\nplot: bench/results/{stem}benchmark.png; tables: bench/results/{stem}results.md")
    except ImportError:
        print("\nmatplotlib is not installed: no plot", file=sys.stderr)


if __name__ == "__main__":
    main()
