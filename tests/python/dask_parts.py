"""The real parts the Dask tests run against, each torn down however its
test ends: a local cluster of worker processes, Debian's nginx serving a
directory on 127.0.0.1, and a scheduler with workers started as commands.

The tests need dask, distributed, fsspec, aiohttp and nginx; without them
they fail (the CI installs them), rather than test less.
"""

import contextlib
import json
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import required_path
from nginx_server import Nginx

# Every wait of these tests ends within this many seconds.
WAIT = 30


def wait_until(condition, what, timeout=WAIT):
    """Polls condition() until it is true; fails the test after timeout."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


def stop(process):
    """Ends a process started by a test: SIGTERM, then SIGKILL."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


@contextlib.contextmanager
def local_cluster(workers=2):
    """A Client of a LocalCluster of worker processes, one thread each."""
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      host="127.0.0.1", dashboard_address=None) as cluster:
        with Client(cluster, timeout=WAIT) as client:
            client.wait_for_workers(workers, timeout=WAIT)
            yield client


def worker_pids(client):
    """{worker address: pid of its process}."""
    return client.run(os.getpid)


@contextlib.contextmanager
def nginx(prefix, root, rate=None):
    """nginx serving root on 127.0.0.1 (nginx_server.Nginx), with its files
    in prefix; rate limits each response (bytes per second, "256k")."""
    server = Nginx(root, limit_rate=rate, prefix=prefix)
    try:
        yield server.start()
    finally:
        server.close()


def _written_address(scheduler_file):
    """The address in a scheduler file, None until it is written whole."""
    try:
        return json.loads(scheduler_file.read_text())["address"]
    except (OSError, ValueError, KeyError):
        return None


@contextlib.contextmanager
def command_cluster(directory, workers=3):
    """`dask scheduler` and `dask worker` processes on 127.0.0.1, started as
    a user starts them; yields the scheduler's address."""
    scheduler_file = directory / "scheduler.json"
    dask = [sys.executable, "-m", "dask"]
    logs = []
    processes = []

    def start(name, command):
        log = open(directory / f"{name}.log", "wb")
        logs.append(log)
        processes.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                          stderr=subprocess.STDOUT, start_new_session=True))

    try:
        # Port 0: the scheduler takes a free port and writes its address.
        start("scheduler", [*dask, "scheduler", "--host", "127.0.0.1", "--port", "0",
                            "--no-dashboard", "--scheduler-file", str(scheduler_file)])
        wait_until(lambda: _written_address(scheduler_file)
                   or processes[0].poll() is not None, "the scheduler's address")
        if processes[0].poll() is not None:
            pytest.fail(f"dask scheduler ended: {(directory / 'scheduler.log').read_text()}")
        address = _written_address(scheduler_file)
        for i in range(workers):
            start(f"worker{i}", [*dask, "worker", address, "--host", "127.0.0.1",
                                 "--nthreads", "1", "--no-dashboard", "--no-nanny",
                                 "--death-timeout", str(WAIT)])
        from distributed import Client

        with Client(address, timeout=WAIT) as client:
            if workers:
                client.wait_for_workers(workers, timeout=WAIT)
        yield address
    finally:
        for p in reversed(processes):
            stop(p)
        for log in logs:
            log.close()


def taviksum_digests(paths, bits=256):
    """The digests taviksum gives for the files, as bytes, in order."""
    if not paths:
        return []
    out = subprocess.run([required_path("TAVIKSUM"), "-a", str(bits), *map(str, paths)],
                         capture_output=True, check=True, timeout=WAIT).stdout
    return [bytes.fromhex(line.split(b"  ", 1)[0].decode()) for line in out.splitlines()]


def kill_process(pid):
    os.kill(pid, signal.SIGKILL)


def _task_states(dask_scheduler, prefix):
    from collections import Counter

    from dask.utils import key_split

    return Counter(ts.state for key, ts in dask_scheduler.tasks.items() if key_split(key) == prefix)


def task_states(client, prefix):
    """{state: count} of the scheduler's tasks whose key starts with prefix."""
    return client.run_on_scheduler(_task_states, prefix=prefix)


def wait_for_ranges(client, ranges, done, what):
    """Waits until done of a job's ranges are hashed and another is being
    hashed. A hashed range is soon joined and forgotten by the scheduler, so
    the ranges still to hash are what is counted."""
    def ready():
        states = task_states(client, "range_state")
        left = sum(n for state, n in states.items() if state != "memory")
        return states["processing"] > 0 and ranges - left >= done
    wait_until(ready, what)
