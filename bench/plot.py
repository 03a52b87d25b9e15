#!/usr/bin/python3
"""Plots throughput against message size from a bench/run JSON file.

Usage: bench/plot.py RESULTS.json [MORE.json ...] [-o benchmarks.png]

One line per hash and variant, log-log: the median bytes per second of each
one-shot row of tavik_bench at every power-of-two size from 8 bytes to
1 MiB, pooled over the files given (runs of one build). Needs matplotlib
(Debian: python3-matplotlib); the interpreter is Debian's, whose matplotlib
that package installs.
"""

import argparse
import os
import sys

try:
    import matplotlib
except ImportError:
    sys.exit("bench/plot.py: matplotlib not found (Debian: python3-matplotlib, for /usr/bin/python3)")

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FixedLocator, NullLocator  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results  # noqa: E402

# Row -> (colour, line style, width); the two libraries stand out.
STYLE = {
    "tavik256": ("#c0392b", "-", 2.6),
    "tavik128": ("#e67e22", "-", 2.6),
    "sha256": ("#2471a3", "-", 1.4),
    "sha512": ("#1abc9c", "-", 1.4),
    "blake2b512": ("#8e44ad", "-", 1.4),
    "xxh3": ("#7f8c8d", "--", 1.4),
    "gmp256": ("#c0392b", ":", 1.4),
    "gmp128": ("#e67e22", ":", 1.4),
    "memcpy": ("#000000", "-.", 1.0),
}
LABEL_SUFFIX = {"xxh3": " (not cryptographic)", "memcpy": " (the copy of the bytes)"}


def size_label(n):
    for unit, shift in (("MiB", 20), ("KiB", 10)):
        if n >= 1 << shift:
            return f"{n >> shift} {unit}"
    return f"{n} B"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("results", nargs="+", help="JSON files written by bench/run --json")
    ap.add_argument("-o", "--output", default="benchmarks.png", help="PNG to write")
    args = ap.parse_args()
    report = results.load(args.results)
    m = results.medians(report)
    mach = report.get("machine", {})

    fig, ax = plt.subplots(figsize=(12, 6.5), dpi=110)
    for row, label in results.HASHES.items():
        points = [(n, results.throughput(m, row, size)) for size, n in results.SIZE_BYTES.items()]
        points = [(n, t / 1e6) for n, t in points if t]
        if not points:
            continue
        colour, style, width = STYLE.get(row, ("#333333", "-", 1.2))
        ax.plot([p[0] for p in points], [p[1] for p in points], style, color=colour,
                linewidth=width, marker="o", markersize=3, label=label + LABEL_SUFFIX.get(row, ""))
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    sizes = list(results.SIZE_BYTES.values())
    ax.xaxis.set_major_locator(FixedLocator(sizes))
    ax.xaxis.set_minor_locator(NullLocator())
    ax.set_xticklabels([size_label(n) for n in sizes], rotation=45, ha="right")
    ax.set_xlabel("message size (one call, cache warm)")
    ax.set_ylabel("throughput, MB/s (10^6 bytes per second)")
    ax.grid(True, which="major", linewidth=0.5, alpha=0.5)
    ax.grid(True, which="minor", axis="y", linewidth=0.3, alpha=0.3)
    cpu = mach.get("cpu", "unknown CPU")
    family = ""
    if mach.get("family"):
        family = f" (family {mach['family']}, {mach.get('cpus', '?')} CPUs)"
    ifma = " with AVX-512 IFMA" if "avx512ifma" in mach.get("features", []) else ""
    if ifma and mach.get("no_ifma_build"):
        ifma += " (left out of the build)"
    ax.set_title(f"One-shot throughput, {cpu}{family}{ifma}, one thread\n"
                 f"commit {mach.get('commit', '?')}, {mach.get('date', '?')}; "
                 f"medians of {results.repetitions(report)} interleaved repetitions "
                 f"from {mach.get('runs', 1)} run(s); machine shared with other work",
                 fontsize=10)
    ax.legend(fontsize=9, loc="center left", bbox_to_anchor=(1.01, 0.5))
    fig.tight_layout()
    fig.savefig(args.output)
    print(f"bench/plot.py: wrote {args.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
