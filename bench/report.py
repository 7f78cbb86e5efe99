"""The benchmark's results as the markdown tables it prints and saves."""

from __future__ import annotations

from word_pattern import WORD_PATTERN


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
    for skipped in results.get("left_out", []):
        out.append(f"Left out: {skipped}")
    out += ["", "Peak RSS of a bare interpreter that only imports the library:"]
    out.append(
        render_table(["library", "peak RSS (MB)"], [[b["module"], f"{b['peak_rss_mb']:.0f}"] for b in results["baseline"]], "lr")
    )
    out += render_training(results["training"])
    if results["literal"]:
        out += render_literal(results["literal"])
    if results.get("reading"):
        out += render_reading(results["reading"])
    out += render_encoding(results["encoding"])
    if results.get("bulk_encoding"):
        out += render_bulk_encoding(results["bulk_encoding"])
    return "\n".join(out)


def render_training(training: list[dict]) -> list[str]:
    rows = [
        [r["corpus"], r["merges"], r["trainer"], r["learned"], fmt_s(r["seconds"]), fmt_s(r["cpu_seconds"]),
         f"{r['peak_rss_mb']:.0f}"]
        for r in training
    ]
    return [
        "",
        "Training (fresh process per run; wall and CPU time of the training call, peak RSS of the whole process):",
        render_table(["corpus", "merges", "trainer", "learned", "wall (s)", "CPU (s)", "peak RSS (MB)"], rows, "lrlrrrr"),
    ]


def render_literal(lit: dict) -> list[str]:
    rows = [
        ["literal (C++)", lit["literal"]["learned"], fmt_s(lit["literal"]["seconds"]), f"{lit['literal']['peak_rss_mb']:.0f}"],
        ["Tokfen", lit["tokfen"]["learned"], f"{lit['tokfen']['seconds']:.3f}", f"{lit['tokfen']['peak_rss_mb']:.0f}"],
    ]
    return [
        "",
        f"Literal algorithm (tests/oracle) vs Tokfen, python-docs prefix of {lit['mb']:.1f} MB, {lit['merges']} merges:",
        render_table(["trainer", "learned", "wall (s)", "peak RSS (MB)"], rows, "lrrr"),
        f"Tokfen is {lit['speedup']:.0f}x faster; the two learned "
        + ("the same rules in the same order." if lit["same_rules"] else "DIFFERENT rules."),
    ]


def render_reading(reading: dict) -> list[str]:
    mb = reading["mb"]
    rows = [
        ["wc -w (LC_ALL=C), whole process", fmt_s(reading["wc_seconds"]), f"{mb / reading['wc_seconds']:.0f}", "-"],
        ["Tokfen train(path, 0), the call", fmt_s(reading["tokfen_call_seconds"]),
         f"{mb / reading['tokfen_call_seconds']:.0f}", f"{reading['tokfen_peak_rss_mb']:.0f}"],
        ["Tokfen, whole process", fmt_s(reading["tokfen_process_seconds"]),
         f"{mb / reading['tokfen_process_seconds']:.0f}", f"{reading['tokfen_peak_rss_mb']:.0f}"],
    ]
    return [
        "",
        f"Reading rate: a {mb:.0f} MB file (python-docs repeated) in the page cache, best of {reading['runs']} "
        "runs of each, run alternately (the whole process includes starting the interpreter and importing Tokfen):",
        render_table(["reader", "wall (s)", "MB/s", "peak RSS (MB)"], rows, "lrrr"),
        f"Tokfen's time over wc's: {reading['ratio_call']:.2f} for the call, {reading['ratio_process']:.2f} for the "
        f"whole process (target: at most {reading['target_ratio']:g}); wc counted {reading['wc_words']} words.",
    ]


def ids_verdict(r: dict) -> str:
    if r.get("own_rules"):
        differing = r["ends_differing"]
        return f"its own {r['own_learned']} rules: " + ("same token ends" if differing == 0 else f"{differing} token ends differ")
    return "identical" if r["ends_differing"] == 0 else f"{r['ends_differing']} token ends differ"


def render_encoding(encoding: list[dict]) -> list[str]:
    rows = []
    for r in encoding:
        decode = f"{r['decode_mb_s']:.1f}" if r["decode_mb_s"] else "-"
        rows.append(
            [r["corpus"], r["merges"], r["rules"], r["encoder"], f"{r['encode_mb_s']:.1f}",
             f"{r['encode_cpu_per_wall']:.2f}", decode, r["tokens"], ids_verdict(r)]
        )
    return [
        "",
        "Encoding and decoding the whole corpus with Tokfen's learned rules (CPU/wall above 1 means more than one thread;"
        " an encoder that takes no rules from outside uses its own, learned from the same corpus and merge count):",
        render_table(
            ["corpus", "merges", "rules", "encoder", "encode MB/s", "CPU/wall", "decode MB/s", "tokens", "ids vs Tokfen's"],
            rows,
            "lrrlrrrrl",
        ),
    ]


def render_bulk_encoding(bulk: dict) -> list[str]:
    rows = [
        [c["call"], c["pieces"], f"{c['seconds']:.3f}", f"{bulk['mb'] / c['seconds']:.1f}", f"{c['cpu_seconds'] / c['seconds']:.2f}"]
        for c in bulk["calls"]
    ]
    return [
        "",
        f"Tokfen's bulk encoding calls on {bulk['corpus']} ({bulk['mb']:.1f} MB), {bulk['rules']} rules, best of "
        f"{bulk['repeats']}; all gave the same {bulk['calls'][0]['tokens']} ids:",
        render_table(["call", "texts", "wall (s)", "MB/s", "CPU/wall"], rows, "lrrrr"),
    ]
