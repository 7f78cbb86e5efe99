"""The split-pattern rows as markdown tables, each followed by how it stands
against its goal."""

from __future__ import annotations

from pattern_encoding import SPEED_GOAL as ENCODE_GOAL
from pattern_training import BYTES_PER_TOKEN_TOLERANCE, SPEED_GOAL as TRAIN_GOAL
from report import fmt_s, render_table


def render_pattern_header(results: dict) -> list[str]:
    """What a run of the pattern rows alone was measured on."""
    return [
        f"Machine: {results['machine']}",
        f"Packages: {results['packages']}; Tokfen at {results['revision']}",
        f"Date: {results['date']}; whole run {results['total_seconds']:.0f} s; 1-minute load average before it "
        f"{results['load_at_start']:.2f}; CPU time other processes took during it: "
        f"{results['other_cpu_seconds']:.0f} s ({100 * results['other_cpu_seconds'] / results['total_seconds']:.0f}% "
        "of one core)",
    ]


def render_pattern_report(results: dict) -> list[str]:
    out = []
    if results.get("pattern_training"):
        out += render_pattern_training(results["pattern_training"], results.get("pattern_corpus_mb"))
    if results.get("pattern_reading"):
        out += render_pattern_reading(results["pattern_reading"])
    if results.get("pattern_encoding"):
        out += render_pattern_encoding(results["pattern_encoding"], results.get("pattern_corpus_mb"))
    return out


def render_pattern_training(rows: list[dict], mb: float | None) -> list[str]:
    table = [
        [r["rule"], r["merges"], r["trainer"], r["learned"], fmt_s(r["seconds"]), fmt_s(r["cpu_seconds"]),
         f"{r['train_peak_rss_mb']:.0f}", f"{r['bytes_per_token']:.4f}"]
        for r in rows
    ]
    out = [
        "",
        f"Training with tiktoken's split patterns on python-docs ({mb or 0:.1f} MB); fresh process per run; wall and "
        "CPU time of the training call, peak RSS of the process when training ends, bytes per token of the "
        "trained model on the corpus (each tool's own encoder):",
        render_table(["pattern", "merges", "trainer", "learned", "wall (s)", "CPU (s)", "peak RSS (MB)", "bytes/token"],
                     table, "lrlrrrrr"),
        "",
        f"Against the goals (Tokfen: at least {TRAIN_GOAL:g}x faster than the faster peer, no more peak RSS "
        f"than either, bytes per token within {100 * BYTES_PER_TOKEN_TOLERANCE:g}% of each, or more):",
    ]
    for verdict in training_verdicts(rows):
        out.append(f"- {verdict}")
    return out


def training_verdicts(rows: list[dict]) -> list[str]:
    """One line per Tokfen row. Bytes per token count as met when Tokfen's are
    at most 1% fewer than a peer's: more bytes per token is a better model."""
    out = []
    for rule, merges in dict.fromkeys((r["rule"], r["merges"]) for r in rows):
        group = [r for r in rows if (r["rule"], r["merges"]) == (rule, merges)]
        peers = [r for r in group if not r["trainer"].startswith("Tokfen")]
        if not peers:
            continue
        fastest = min(peers, key=lambda r: r["seconds"])
        smallest = min(peers, key=lambda r: r["train_peak_rss_mb"])
        for ours in (r for r in group if r["trainer"].startswith("Tokfen")):
            speedup = fastest["seconds"] / ours["seconds"]
            gaps = [(p["trainer"], ours["bytes_per_token"] / p["bytes_per_token"] - 1) for p in peers]
            out.append(
                f"{rule}, {merges} merges, {ours['trainer']}: {speedup:.1f}x {fastest['trainer']} "
                f"({'met' if speedup >= TRAIN_GOAL else 'NOT met'}); peak RSS {ours['train_peak_rss_mb']:.0f} MB "
                f"against {smallest['train_peak_rss_mb']:.0f} MB for {smallest['trainer']} "
                f"({'met' if ours['train_peak_rss_mb'] <= smallest['train_peak_rss_mb'] else 'NOT met'}); "
                "bytes per token " + ", ".join(f"{100 * g:+.2f}% against {name}" for name, g in gaps)
                + f" ({'met' if min(g for _, g in gaps) >= -BYTES_PER_TOKEN_TOLERANCE else 'NOT met'})"
            )
    return out


def render_pattern_reading(reading: dict) -> list[str]:
    threads = {"module": "1", "command": "2", "command, one core": "2 on 1 core"}
    labels = {
        "module": f"train_from_iterator(blocks, 0, word_rule='{reading['rule']}'), the call",
        "command": f"tokfen train --word-rule {reading['rule']} --merges 0, whole process",
        "command, one core": "the same command under taskset -c 0",
    }
    rows = [[labels[k], threads[k], fmt_s(s), f"{reading['mb'] / s:.0f}"] for k, s in reading["best_seconds"].items()]
    command = reading["best_seconds"]["command"]
    rate = reading["mb"] / command
    return [
        "",
        f"Reading and counting with the {reading['rule']} pattern: the {reading['mb']:.0f} MB reading-rate file in "
        f"the page cache, best of {reading['runs']} runs of each, run alternately:",
        render_table(["reader", "threads", "wall (s)", "MB/s"], rows, "lrrr"),
        f"Two threads: {rate:.0f} MB/s against the goal of {reading['goal_mb_s']:.0f} MB/s "
        f"({'met' if rate >= reading['goal_mb_s'] else 'NOT met'}).",
    ]


def ids_verdict(r: dict) -> str:
    c = r["comparison"]
    if c is None:
        return "-"
    if c["identical"]:
        return "identical"
    return (f"MISMATCH: {c['tokfen_tokens']} against {c['tiktoken_tokens']} tokens, first difference at "
            f"token {c['first_difference']}")


def render_pattern_encoding(rows: list[dict], mb: float | None) -> list[str]:
    table = [[r["rule"], r["merges"], r["rules"], r["call"], f"{r['mb_s']:.1f}", f"{r['cpu_per_wall']:.2f}",
              r["tokens"], ids_verdict(r)] for r in rows]
    out = [
        "",
        f"Encoding python-docs ({mb or 0:.1f} MB) with Tokfen's models of the patterns, one thread, best of the "
        "repeats; tiktoken gets the same model (to_tiktoken()):",
        render_table(["pattern", "merges", "rules", "call", "MB/s", "CPU/wall", "tokens", "ids vs Tokfen's"],
                     table, "lrrlrrrl"),
        "",
        f"Against the goal (Tokfen at least {ENCODE_GOAL:g}x tiktoken's encode_ordinary):",
    ]
    for rule, merges in dict.fromkeys((r["rule"], r["merges"]) for r in rows):
        group = {r["call"]: r for r in rows if (r["rule"], r["merges"]) == (rule, merges)}
        peer = group.get("tiktoken encode_ordinary")
        if not peer:
            continue
        ratios = [f"{name.removeprefix('Tokfen ')} {r['mb_s'] / peer['mb_s']:.1f}x"
                  for name, r in group.items() if name.startswith("Tokfen")]
        best = max(r["mb_s"] for name, r in group.items() if name.startswith("Tokfen")) / peer["mb_s"]
        same = "ids identical" if peer["comparison"]["identical"] else "IDS DIFFER"
        out.append(f"- {rule}, {merges} merges: " + ", ".join(ratios)
                   + f" ({'met' if best >= ENCODE_GOAL else 'NOT met'}); {same}")
    return out
