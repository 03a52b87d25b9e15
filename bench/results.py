"""Reading what bench/run wrote: medians per row, and the names of the rows.

Shared by bench/run (its printed table), bench/plot.py and bench/tables.py.
"""

import json
import statistics

TIME_UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# Row name in tavik_bench -> label for readers, in the order tables show them.
HASHES = {
    "tavik256": "tavik256",
    "tavik128": "tavik128",
    "sha256": "SHA-256",
    "sha512": "SHA-512",
    "blake2b512": "BLAKE2b-512",
    "xxh3": "XXH3-64",
    "gmp256": "GMP version of tavik256",
    "gmp128": "GMP version of tavik128",
    "memcpy": "memcpy",
}

# Sizes as tavik_bench names them -> message bytes, for the plot's x axis.
SIZE_BYTES = {"8": 8, "16": 16, "32": 32, "64": 64, "128": 128, "256": 256, "512": 512,
              "1K": 1 << 10, "4K": 4 << 10, "16K": 16 << 10, "64K": 64 << 10,
              "256K": 256 << 10, "1M": 1 << 20}


def load(paths):
    """One report from one or more bench/run JSON files of the same build:
    the repetitions and whole-file rounds of all of them pooled, the machine
    of the first, with the load averages over all."""
    reports = []
    for path in paths:
        with open(path) as f:
            reports.append(json.load(f))
    report = reports[0]
    for other in reports[1:]:
        report["benchmarks"] += other["benchmarks"]
        if "whole_files" in report and "whole_files" in other:
            mine = {row["label"]: row for row in report["whole_files"]["rows"]}
            for row in other["whole_files"]["rows"]:
                if row["label"] in mine:
                    mine[row["label"]]["wall_s"] += row["wall_s"]
                    mine[row["label"]]["cpu_s"] += row["cpu_s"]
            report["whole_files"]["rounds"] += other["whole_files"]["rounds"]
    machines = [r.get("machine", {}) for r in reports]
    loads = [x for m in machines for x in (m.get("load_average_before", [None])[0],
                                           m.get("load_average", [None])[0]) if x is not None]
    if loads:
        report.setdefault("machine", {})["load_range"] = [min(loads), max(loads)]
    report.setdefault("machine", {})["runs"] = len(reports)
    return report


def repetitions(report, name="tavik256/1M"):
    """How many timed repetitions of one row the report pools."""
    return sum(1 for b in report["benchmarks"]
               if b.get("run_type") == "iteration" and b["run_name"] == name)


def medians(report):
    """name -> (ns per call, on-CPU TSC cycles per call, message bytes,
    IQR / median of the time, CPU time / real time)."""
    samples = {}
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        unit = TIME_UNIT_NS[b.get("time_unit", "ns")]
        ns, real = b["cpu_time"] * unit, b["real_time"] * unit
        on_cpu = min(1.0, ns / real) if real > 0 else 1.0
        samples.setdefault(b["run_name"], []).append(
            (ns, b["cycles_per_call"] * on_cpu, b["msg_bytes"], on_cpu))
    result = {}
    for name, s in samples.items():
        ns = [x[0] for x in s]
        med = statistics.median(ns)
        spread = 0.0
        if len(ns) >= 4:
            q = statistics.quantiles(ns, n=4)
            spread = (q[2] - q[0]) / med if med else 0.0
        result[name] = (med, statistics.median(x[1] for x in s), s[0][2], spread,
                        statistics.median(x[3] for x in s))
    return result


def throughput(m, row, size):
    """Median bytes per second of ROW/SIZE, or None where it did not run."""
    r = m.get(f"{row}/{size}")
    if r is None or r[0] <= 0 or not r[2]:
        return None
    return r[2] / (r[0] * 1e-9)


def file_medians(report):
    """Whole-file rows: label -> (median wall seconds, median CPU seconds,
    threads, bytes, fastest wall seconds), in the order they were listed."""
    files = report.get("whole_files")
    if not files:
        return {}
    out = {}
    for row in files["rows"]:
        out[row["label"]] = (statistics.median(row["wall_s"]), statistics.median(row["cpu_s"]),
                             row["threads"], files["bytes"], min(row["wall_s"]))
    return out
