"""Whole files: taviksum against the checksum commands on one file in tmpfs.

bench/run --files calls measure(). Every command reads the same file of
random bytes from a RAM-backed directory (/dev/shm by default), so the disk
plays no part; `cat` to /dev/null reads it without hashing, the bound for a
command that reads it on one thread. The commands run in a fresh random
order in each round, and each row keeps every round's wall time and CPU
time (user + system of the command), so that drift of a shared machine
falls on every row alike.
"""

import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

CHUNK = 1 << 20


def commands(build_dir, path, size):
    """(label, argv, threads) for each command found; threads is what it runs on."""
    taviksum = os.path.join(build_dir, "taviksum")
    cores = len(os.sched_getaffinity(0))
    # taviksum's default: one thread per core for files of 64 MiB or more.
    default_threads = cores if size >= 64 << 20 else 1
    rows = [
        ("taviksum", [taviksum, path], default_threads),
        ("taviksum -a 128", [taviksum, "-a", "128", path], default_threads),
        ("taviksum -j 1", [taviksum, "-j", "1", path], 1),
        ("taviksum -a 128 -j 1", [taviksum, "-a", "128", "-j", "1", path], 1),
        ("sha256sum", ["sha256sum", path], 1),
        ("sha512sum", ["sha512sum", path], 1),
        ("b2sum", ["b2sum", path], 1),
        ("b3sum", ["b3sum", path], cores),
        ("b3sum --num-threads 1", ["b3sum", "--num-threads", "1", path], 1),
        ("xxhsum -H3", ["xxhsum", "-H3", path], 1),
        ("cat", ["cat", path], 1),
    ]
    found = []
    for label, argv, threads in rows:
        if os.access(argv[0], os.X_OK) or shutil.which(argv[0]):
            found.append((label, argv, threads))
        else:
            print(f"bench/run: {argv[0]} not found, row '{label}' left out", file=sys.stderr)
    return found


def write_random_file(directory, size):
    fd, path = tempfile.mkstemp(prefix="tavik-bench-", suffix=".bin", dir=directory)
    with os.fdopen(fd, "wb") as f:
        left = size
        while left > 0:
            n = min(CHUNK, left)
            f.write(os.urandom(n))
            left -= n
    return path


def run_once(argv):
    """Wall seconds and CPU seconds of one run of argv, its output discarded."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def measure(build_dir, size_mib, rounds, directory):
    size = size_mib << 20
    path = write_random_file(directory, size)
    try:
        rows = commands(build_dir, path, size)
        walls = {label: [] for label, _, _ in rows}
        cpus = {label: [] for label, _, _ in rows}
        order = list(rows)
        rng = random.Random(0)
        for r in range(rounds + 1):
            rng.shuffle(order)
            for label, argv, _ in order:
                wall, cpu = run_once(argv)
                if r > 0:  # the first round only warms up
                    walls[label].append(wall)
                    cpus[label].append(cpu)
            print(f"bench/run: whole files, round {r} of {rounds} done", file=sys.stderr)
        return {
            "bytes": size,
            "directory": directory,
            "rounds": rounds,
            "rows": [{"label": label, "threads": threads, "wall_s": walls[label],
                      "cpu_s": cpus[label]} for label, _, threads in rows],
        }
    finally:
        os.unlink(path)
