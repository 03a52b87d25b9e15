#!/usr/bin/env python3
"""Prints the tables at the top of BENCHMARKS.md from a bench/run JSON file.

Usage: bench/tables.py [--libraries-only] RESULTS.json [MORE.json ...]

Markdown on standard output: the machine, one-shot throughput per size for
both libraries and their peers, the time of each library over each peer's at
the same size, and, if bench/run ran with --files, the whole-file rows.
Several files (runs of one build) are pooled: medians over all their
repetitions and rounds. --libraries-only leaves out the peers' own rows
(for a second build on a machine whose peers another table shows).
"""

import sys

import results

SIZES = [("8", "8 B"), ("64", "64 B"), ("1K", "1 KiB"), ("64K", "64 KiB"), ("1M", "1 MiB")]
PEERS = ["sha256", "sha512", "blake2b512", "xxh3"]
TABLE_ROWS = ["tavik256", "tavik128"] + PEERS + ["memcpy"]


def mbps(v):
    """Bytes per second as MB/s with three significant digits."""
    if v is None:
        return "–"
    return times(v / 1e6)


def times(x):
    """Three significant digits, trailing zeros kept, thousands separated."""
    if x >= 100:
        return f"{x:,.0f}"
    return f"{x:.1f}" if x >= 10 else f"{x:.2f}"


def machine_line(mach):
    parts = [mach.get("cpu", "unknown CPU")]
    if mach.get("family"):
        parts[0] += f" (family {mach['family']}, model {mach.get('model')})"
    parts.append(f"{mach.get('cpus', '?')} CPUs")
    features = [f for f in ("avx512ifma", "avx2", "bmi2", "adx") if f in mach.get("features", [])]
    if features:
        parts.append(" ".join(features))
    if mach.get("no_ifma_build"):
        parts.append("built with TAVIK_NO_IFMA (no IFMA loop)")
    if mach.get("compiler"):
        parts.append(mach["compiler"])
    parts.append(f"Linux {mach.get('kernel', '?')}")
    parts.append(f"commit {mach.get('commit', '?')}, {mach.get('date', '?')}")
    load = mach.get("load_range")
    if load:
        parts.append(f"{mach.get('runs', 1)} run(s), load average {load[0]:.1f} to {load[1]:.1f}")
    if mach.get("pinned_cpu") is not None:
        parts.append("the benchmark pinned to one CPU")
    return "; ".join(parts)


def one_shot(m, report, libraries_only):
    rows = {b["run_name"] for b in report["benchmarks"] if b.get("run_type") == "iteration"}
    reps = results.repetitions(report)
    print("One call on a message in cache, one thread, median MB/s (10^6 bytes per second) "
          f"over {reps} repetitions of each of {len(rows)} rows, all interleaved:")
    print()
    print("| | " + " | ".join(label for _, label in SIZES) + " |")
    print("|---" * (len(SIZES) + 1) + "|")
    for row in TABLE_ROWS:
        if libraries_only and not row.startswith("tavik"):
            continue
        cells = [mbps(results.throughput(m, row, size)) for size, _ in SIZES]
        if all(c == "–" for c in cells):
            continue
        name = results.HASHES[row]
        if row.startswith("tavik"):
            name = f"**{name}**"
        print(f"| {name} | " + " | ".join(cells) + " |")
    print()
    print("Time of tavik256 / tavik128 over the peer's time at the same size (how many "
          "times longer the call takes):")
    print()
    print("| against | " + " | ".join(label for _, label in SIZES) + " |")
    print("|---" * (len(SIZES) + 1) + "|")
    for peer in PEERS:
        cells = []
        for size, _ in SIZES:
            p = m.get(f"{peer}/{size}")
            a, b = m.get(f"tavik256/{size}"), m.get(f"tavik128/{size}")
            cells.append(f"{times(a[0] / p[0])} / {times(b[0] / p[0])}" if p and a and b else "–")
        if all(c == "–" for c in cells):
            continue
        print(f"| {results.HASHES[peer]} | " + " | ".join(cells) + " |")
    print()
    notes = []
    empty = [m.get(f"{v}/0") for v in ("tavik256", "tavik128")]
    if all(empty):
        notes.append(f"an empty message takes {empty[0][0] / 1e3:.2f} µs (tavik256) and "
                     f"{empty[1][0] / 1e3:.2f} µs (tavik128), the inversion of the four "
                     "entries most of it")
    batch = [m.get(f"{v}.batch1024/64") for v in ("tavik256", "tavik128")]
    sha = m.get("sha512/64")
    if all(batch) and sha:
        per = [b[0] / 1024 for b in batch]
        notes.append(f"`hash_batch` over 1,024 messages of 64 bytes takes {per[0]:.0f} ns "
                     f"(tavik256) and {per[1]:.0f} ns (tavik128) per message, "
                     f"{per[0] / sha[0]:.2f} and {per[1] / sha[0]:.2f} times SHA-512's one call")
    if notes:
        print("Besides: " + "; ".join(notes) + ".")
        print()


def whole_files(report, libraries_only):
    files = results.file_medians(report)
    if libraries_only:
        files = {k: v for k, v in files.items() if k.startswith("taviksum")}
    if not files:
        return
    wf = report["whole_files"]
    print(f"Whole files: one file of {wf['bytes'] >> 20} MiB of random bytes in "
          f"{wf['directory']} (tmpfs), {wf['rounds']} rounds, the commands in a fresh order "
          "in each; MB/s from the median wall time and from the fastest round, the CPU time "
          "(user and system) and the time ratios from the medians:")
    print()
    print("| command | threads | MB/s | fastest | CPU s | taviksum's time / this "
          "| taviksum -j 1's time / this |")
    print("|---|---|---|---|---|---|---|")
    base = files.get("taviksum")
    one = files.get("taviksum -j 1")
    for label, (wall, cpu, threads, nbytes, fastest) in files.items():
        r1 = times(base[0] / wall) if base else "–"
        r2 = times(one[0] / wall) if one else "–"
        shown = f"**`{label}`**" if label.startswith("taviksum") else f"`{label}`"
        print(f"| {shown} | {threads} | {mbps(nbytes / wall)} | {mbps(nbytes / fastest)} "
              f"| {cpu:.2f} | {r1} | {r2} |")
    print()


def main():
    args = sys.argv[1:]
    libraries_only = "--libraries-only" in args
    paths = [a for a in args if a != "--libraries-only"]
    if not paths:
        sys.exit(__doc__.split("\n\n")[1])
    report = results.load(paths)
    m = results.medians(report)
    print(machine_line(report.get("machine", {})))
    print()
    one_shot(m, report, libraries_only)
    whole_files(report, libraries_only)


if __name__ == "__main__":
    main()
