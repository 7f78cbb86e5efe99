"""The benchmark's figure: training time against merges and encode
throughput for each corpus, then the reading rate and Tokfen's bulk
encoding calls."""

from __future__ import annotations

import pathlib


def make_plot(results: dict, path: pathlib.Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    corpora = list(results["corpora"])
    bottom = bool(results.get("reading") or results.get("bulk_encoding"))
    rows = 3 if bottom else 2
    fig = plt.figure(figsize=(6.5 * max(len(corpora), 2 if bottom else 1), 5 * rows), layout="constrained")
    # Two grid columns per corpus, so the bottom row can split the width in halves
    # whatever the number of corpora.
    grid = fig.add_gridspec(rows, 2 * len(corpora))
    for column, corpus in enumerate(corpora):
        span = slice(2 * column, 2 * column + 2)
        plot_training(fig.add_subplot(grid[0, span]), results, corpus)
        plot_encoding(fig.add_subplot(grid[1, span]), results, corpus)
    if bottom:
        half = len(corpora)
        if results.get("reading"):
            plot_reading(fig.add_subplot(grid[2, :half]), results["reading"])
        if results.get("bulk_encoding"):
            plot_bulk_encoding(fig.add_subplot(grid[2, half:]), results["bulk_encoding"])
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_training(ax, results: dict, corpus: str) -> None:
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


def plot_encoding(ax, results: dict, corpus: str) -> None:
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
    ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=2)


def horizontal_bars(ax, labels: list[str], values: list[float]) -> None:
    bars = ax.barh(range(len(labels)), values, color=[f"C{i}" for i in range(len(labels))])
    ax.bar_label(bars, fmt="%.0f", fontsize=8, padding=3)
    ax.set_yticks(range(len(labels)), labels)
    ax.invert_yaxis()
    ax.set_xlabel("MB/s")
    ax.grid(True, axis="x", alpha=0.3)
    ax.margins(x=0.15)


def plot_reading(ax, reading: dict) -> None:
    mb = reading["mb"]
    horizontal_bars(
        ax,
        ["wc -w (LC_ALL=C)", "Tokfen, the call", "Tokfen, whole process"],
        [mb / reading["wc_seconds"], mb / reading["tokfen_call_seconds"], mb / reading["tokfen_process_seconds"]],
    )
    ax.set_title(
        f"reading {mb:.0f} MB from the page cache: train(path, 0) against wc -w;\nTokfen's time / wc's: {reading['ratio_call']:.2f}"
        f" (target ≤ {reading['target_ratio']:g})"
    )


def plot_bulk_encoding(ax, bulk: dict) -> None:
    horizontal_bars(ax, [c["call"] for c in bulk["calls"]], [bulk["mb"] / c["seconds"] for c in bulk["calls"]])
    ax.set_title(f"Tokfen's encoding calls, {bulk['corpus']} ({bulk['mb']:.1f} MB), {bulk['rules']} rules")
