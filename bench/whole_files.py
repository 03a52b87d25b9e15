"""Whole files: taviksum against the checksum commands on one file in tmpfs,
and taviksum's reading of files on tmpfs, on the disk and with holes.

bench/run --files calls measure(), bench/run --reading measure_reading()
(also `python3 bench/whole_files.py --reading`, which prints its table). Every command reads the same file of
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
import statistics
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


def run_once(argv, env=None):
    """Wall seconds and CPU seconds of one run of argv, its output discarded."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=env)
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


def write_sparse_file(directory, size, data_bytes, extents=8):
    """A file of size bytes, all hole but `extents` runs of random data
    (data_bytes in all), spread evenly."""
    fd, path = tempfile.mkstemp(prefix="tavik-bench-sparse-", suffix=".bin", dir=directory)
    with os.fdopen(fd, "wb") as f:
        f.truncate(size)
        for i in range(extents):
            f.seek(i * (size // extents) + 12345)
            f.write(os.urandom(data_bytes // extents))
    return path


def measure_reading(build_dir, size_mib, rounds, tmpfs_dir, disk_dir, sparse_gib=16, data_mib=8):
    """taviksum on a random file in tmpfs and one on the disk's file system
    (read from the page cache: it was just written), each against
    TAVIK_NO_SPARSE=1, which asks the file system nothing; and a sparse file
    of sparse_gib GiB holding data_mib MiB of data against sha512sum. Every
    round runs the commands in a fresh random order; each row keeps every
    round's wall and CPU seconds, and pairs names the row it is compared
    with."""
    taviksum = os.path.join(build_dir, "taviksum")
    size = size_mib << 20
    no_sparse = dict(os.environ, TAVIK_NO_SPARSE="1")
    paths = []
    try:
        tmpfs_file = write_random_file(tmpfs_dir, size)
        paths.append(tmpfs_file)
        disk_file = write_random_file(disk_dir, size)
        paths.append(disk_file)
        sparse_file = write_sparse_file(tmpfs_dir, sparse_gib << 30, data_mib << 20)
        paths.append(sparse_file)
        sparse = f"{sparse_gib} GiB, {data_mib} MiB data"
        # (label, argv, environment, the label it is compared with, bytes)
        rows = [
            (f"taviksum, tmpfs {size_mib} MiB", [taviksum, tmpfs_file], None,
             f"TAVIK_NO_SPARSE=1, tmpfs {size_mib} MiB", size),
            (f"TAVIK_NO_SPARSE=1, tmpfs {size_mib} MiB", [taviksum, tmpfs_file], no_sparse, None,
             size),
            (f"taviksum, disk {size_mib} MiB", [taviksum, disk_file], None,
             f"TAVIK_NO_SPARSE=1, disk {size_mib} MiB", size),
            (f"TAVIK_NO_SPARSE=1, disk {size_mib} MiB", [taviksum, disk_file], no_sparse, None,
             size),
            (f"taviksum, sparse {sparse}", [taviksum, sparse_file], None,
             f"sha512sum, sparse {sparse}", sparse_gib << 30),
            (f"sha512sum, sparse {sparse}", ["sha512sum", sparse_file], None, None,
             sparse_gib << 30),
        ]
        walls = {row[0]: [] for row in rows}
        cpus = {row[0]: [] for row in rows}
        order = list(rows)
        rng = random.Random(0)
        for r in range(rounds + 1):
            rng.shuffle(order)
            for label, argv, env, _, _ in order:
                wall, cpu = run_once(argv, env)
                if r > 0:  # the first round only warms up
                    walls[label].append(wall)
                    cpus[label].append(cpu)
            print(f"bench/run: reading, round {r} of {rounds} done", file=sys.stderr)
        return {
            "directories": {"tmpfs": tmpfs_dir, "disk": disk_dir},
            "rounds": rounds,
            "rows": [{"label": label, "versus": versus, "bytes": nbytes, "wall_s": walls[label],
                      "cpu_s": cpus[label]} for label, _, _, versus, nbytes in rows],
        }
    finally:
        for path in paths:
            os.unlink(path)


def reading_table(reading):
    """The rows of measure_reading() as text: medians, and each row's wall
    time over that of the row it is compared with."""
    rows = {row["label"]: row for row in reading["rows"]}
    head = f"{'reading':<40} {'wall s':>8} {'CPU s':>7} {'x versus':>8}  versus"
    lines = [head, "-" * len(head)]
    for row in reading["rows"]:
        wall = statistics.median(row["wall_s"])
        cpu = statistics.median(row["cpu_s"])
        versus = row["versus"]
        x = f"{wall / statistics.median(rows[versus]['wall_s']):>8.3f}" if versus else f"{'':>8}"
        lines.append(f"{row['label']:<40} {wall:>8.3f} {cpu:>7.3f} {x}  {versus or ''}")
    return "\n".join(lines)


if __name__ == "__main__":
    import argparse

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="taviksum's reading of files on tmpfs, on disk and with holes")
    ap.add_argument("--reading", action="store_true", required=True)
    ap.add_argument("--build-dir", default=os.path.join(root, "build", "default"))
    ap.add_argument("--file-mib", type=int, default=1024)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--tmpfs-dir", default="/dev/shm")
    ap.add_argument("--disk-dir", default=tempfile.gettempdir())
    args = ap.parse_args()
    print(reading_table(measure_reading(args.build_dir, args.file_mib, args.rounds, args.tmpfs_dir,
                                        args.disk_dir)))
