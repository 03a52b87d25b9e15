#!/usr/bin/env python3
"""Times the parallel range download example (examples/python/range_download.py)
from a local nginx on 127.0.0.1, with 1 and with N connections, rounds
alternating, and checks each digest against tavik's of the file.

    PYTHONPATH=build/default/python bench/range_download.py [--mib 1024] [--connections 4] [--rounds 3]

The file is made of random bytes in --dir (default /dev/shm) and the
download goes to the same folder, so the disk plays no part.
"""

import argparse
import importlib.util
import os
import statistics
import sys
import time
from pathlib import Path

root = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(root / "tests" / "python"))
import tavik  # noqa: E402
from nginx_server import Nginx  # noqa: E402

spec = importlib.util.spec_from_file_location("range_download",
                                              root / "examples" / "python" / "range_download.py")
range_download = importlib.util.module_from_spec(spec)
spec.loader.exec_module(range_download)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--mib", type=int, default=1024)
    ap.add_argument("--connections", type=int, default=4)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--dir", default="/dev/shm")
    args = ap.parse_args()
    www = Path(args.dir) / f"tavik-range-bench-{os.getpid()}"
    www.mkdir()
    source, out = www / "f", Path(args.dir) / f"tavik-range-bench-{os.getpid()}.out"
    try:
        with open(source, "wb") as f:
            for _ in range(args.mib):
                f.write(os.urandom(1 << 20))
        want = tavik.tavik256(source.read_bytes()).digest()
        times = {1: [], args.connections: []}
        with Nginx(www) as server:
            for _ in range(args.rounds):
                for n in times:
                    t = time.perf_counter()
                    d = range_download.download(server.url + "/f", out, connections=n)
                    times[n].append(time.perf_counter() - t)
                    assert d == want, "wrong digest"
        for n, ts in times.items():
            m = statistics.median(ts)
            print(f"{n} connection(s): median {m:.3f} s, {args.mib / m:.0f} MiB/s "
                  f"(min {min(ts):.3f}, max {max(ts):.3f})")
        ratio = statistics.median(times[1]) / statistics.median(times[args.connections])
        print(f"{args.connections} connections: {ratio:.2f} times the throughput of 1")
    finally:
        for p in (source, out):
            p.unlink(missing_ok=True)
        www.rmdir()


if __name__ == "__main__":
    main()
