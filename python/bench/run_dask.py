#!/usr/bin/env python3
"""tavik.dask's costs, for BENCHMARKS.md.

Usage, from the repository root after `cmake --workflow --preset default`,
with Debian's python3-dask, python3-distributed, python3-fsspec,
python3-aiohttp and nginx:

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/run_dask.py \\
        [--dir /tmp/tavik-dask-bench] [--rounds 5] [--gib 4]

Writes a file of --gib GiB of random bytes (kept for later runs) and a
2 GiB float64 array's bytes into --dir, then times, in a fresh order in
every round, the wall time of:
- file_digests of the file on a LocalCluster of 4 worker processes, and
  on one of 1 (one thread each);
- taviksum -j 4 on the file;
- file_digests of the file over HTTP from nginx on 127.0.0.1, 4 workers;
- array_digest of the 2 GiB array (2^28 float64, 64 chunks of 32 MiB,
  persisted in the 4 workers' memory first) and file_digests of the same
  bytes in a file.
The files are read once before, so that every read comes from the page
cache. Every digest is checked against taviksum's. Prints the medians, the
fastest round and the ratios the targets are about.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time
from pathlib import Path

import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import tavik.dask

# nginx started as the tests start it.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "python"))
from nginx_server import Nginx  # noqa: E402

GIB = 1 << 30


def write_random(path, size):
    if path.exists() and path.stat().st_size == size:
        return
    rng = np.random.default_rng(1)
    with open(path, "wb") as f:
        for _ in range(size // (64 << 20)):
            f.write(rng.integers(0, 256, 64 << 20, dtype=np.uint8).tobytes())


def taviksum_digest(taviksum, path, jobs=None):
    command = [taviksum] + (["-j", str(jobs)] if jobs else []) + [str(path)]
    out = subprocess.run(command, capture_output=True, check=True).stdout
    return bytes.fromhex(out.split(b"  ", 1)[0].decode())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", type=Path, default=Path("/tmp/tavik-dask-bench"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--gib", type=int, default=4)
    parser.add_argument("--taviksum", default="build/default/taviksum")
    args = parser.parse_args()
    args.dir.mkdir(parents=True, exist_ok=True)
    big = args.dir / "big.bin"
    write_random(big, args.gib * GIB)
    elements = 2 * GIB // 8
    values = np.random.default_rng(2).random(elements)
    array_file = args.dir / "array.bin"
    values.tofile(array_file)
    expected_big = taviksum_digest(args.taviksum, big, jobs=4)
    expected_array = taviksum_digest(args.taviksum, array_file, jobs=4)

    options = dict(threads_per_worker=1, processes=True, dashboard_address=None,
                   host="127.0.0.1", memory_limit=0)
    # Four worker processes, as a server for several clients would have.
    nginx = Nginx(args.dir, workers=4).start()
    url = nginx.url
    try:
        with LocalCluster(n_workers=4, **options) as cluster4, Client(cluster4) as c4, \
                LocalCluster(n_workers=1, **options) as cluster1, Client(cluster1) as c1:
            x = c4.persist(da.from_array(values, chunks=elements // 64))
            del values
            from distributed import wait
            wait(x)

            cases = {
                "file, 4 workers": lambda: tavik.dask.file_digests([str(big)], client=c4)
                == [expected_big],
                "file, 1 worker": lambda: tavik.dask.file_digests([str(big)], client=c1)
                == [expected_big],
                "taviksum -j 4": lambda: taviksum_digest(args.taviksum, big, 4) == expected_big,
                "nginx, 4 workers": lambda: tavik.dask.file_digests(
                    [f"{url}/big.bin"], client=c4) == [expected_big],
                "array_digest, 64 chunks": lambda: tavik.dask.array_digest(x).digest
                == expected_array,
                "file_digests, same 2 GiB": lambda: tavik.dask.file_digests(
                    [str(array_file)], client=c4) == [expected_array],
            }
            times = {name: [] for name in cases}
            order = list(cases)
            for r in range(args.rounds):
                random.shuffle(order)
                for name in order:
                    start = time.perf_counter()
                    with c4.as_current():
                        ok = cases[name]()
                    times[name].append(time.perf_counter() - start)
                    if not ok:
                        raise SystemExit(f"{name}: wrong digest")
                print(f"round {r + 1}: " + ", ".join(
                    f"{n} {times[n][-1]:.2f} s" for n in cases), flush=True)
    finally:
        nginx.close()
    median = {n: statistics.median(t) for n, t in times.items()}
    print(f"\n{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the end")
    print("| case | bytes | median s | fastest s | MB/s (median) |")
    print("|---|---|---|---|---|")
    for name, t in times.items():
        size = 2 * GIB if "2 GiB" in name or "array" in name else args.gib * GIB
        print(f"| {name} | {size >> 30} GiB | {median[name]:.2f} | {min(t):.2f} | "
              f"{size / median[name] / 1e6:,.0f} |")
    print(f"\n1 worker / 4 workers: {median['file, 1 worker'] / median['file, 4 workers']:.2f}")
    print(f"4 workers / taviksum -j 4: {median['file, 4 workers'] / median['taviksum -j 4']:.2f}")
    print(f"nginx / local, 4 workers: {median['nginx, 4 workers'] / median['file, 4 workers']:.2f}")
    print(f"array_digest / file_digests, 2 GiB: "
          f"{median['array_digest, 64 chunks'] / median['file_digests, same 2 GiB']:.2f}")


if __name__ == "__main__":
    main()
