"""tavik.dask when parts fail: a worker killed, a file changed between its
ranges, the HTTP server stopped, no scheduler to reach."""

import os
import subprocess
import sys
import time

import pytest
from dask.utils import key_split

import tavik.dask
from conftest import patterned
from dask_parts import (WAIT, kill_process, local_cluster, nginx, taviksum_digests, wait_for_ranges,
                        worker_pids)
from nginx_server import free_port

MiB = 1 << 20
PART = 512 << 10
RANGES = 5  # of the file below


@pytest.fixture
def client():
    with local_cluster(2) as c:
        yield c


@pytest.fixture
def data(tmp_path):
    root = tmp_path / "data"
    root.mkdir()
    (root / "file").write_bytes(patterned(2 * MiB + 17, seed=9))
    return root


@pytest.fixture
def slow_server(data, tmp_path):
    """nginx sending a response at 256 KiB/s after its first 256 KiB (its
    rate limit allows one second at once), so that a range takes 1 s."""
    with nginx(tmp_path / "nginx", data, rate="256k") as server:
        yield server


def start(client, urls, part_size=PART):
    """Futures of the digests of urls, planned now."""
    return client.compute(tavik.dask.file_digests(urls, part_size=part_size, compute=False))


def test_killed_worker_is_replaced_and_the_digest_is_right(client, data, slow_server):
    before = worker_pids(client)
    futures = start(client, [f"{slow_server.url}/file"])
    wait_for_ranges(client, RANGES, 2, "two ranges hashed")
    busy = [w for w, keys in client.processing().items()
            if any(key_split(k) == "range_state" for k in keys)]
    assert busy, "no worker is hashing a range"
    kill_process(before[busy[0]])
    assert client.gather(futures, asynchronous=False) == taviksum_digests([data / "file"])
    after = worker_pids(client)
    assert before[busy[0]] not in after.values()


@pytest.mark.parametrize("change", ["grow", "truncate", "rewrite", "replace", "fifo"])
def test_local_file_changed_after_planning(client, data, change):
    path = data / "file"
    futures = start(client, [str(path)])
    # The plan is taken when the graph is built; the ranges read it later.
    if change == "grow":
        with open(path, "ab") as f:
            f.write(b"more")
    elif change == "truncate":
        os.truncate(path, MiB)
    elif change == "rewrite":
        info = os.stat(path)
        with open(path, "r+b") as f:
            f.write(b"X")
        os.utime(path, ns=(info.st_atime_ns, info.st_mtime_ns + 1_000_000_000))
    elif change == "fifo":
        # Opening it must not wait for a writer.
        os.remove(path)
        os.mkfifo(path)
    else:
        # Another file of the same size and time renamed over it.
        info = os.stat(path)
        other = data / "other"
        other.write_bytes(b"Y" * info.st_size)
        os.utime(other, ns=(info.st_atime_ns, info.st_mtime_ns))
        os.replace(other, path)
    with pytest.raises(tavik.dask.FileChangedError, match=f"{path}: changed while hashing"):
        client.gather(futures)


@pytest.mark.parametrize("change", ["grow", "truncate"])
def test_http_file_changed_between_ranges(client, data, slow_server, change):
    futures = start(client, [f"{slow_server.url}/file"])
    wait_for_ranges(client, RANGES, 1, "a range hashed")
    if change == "grow":
        with open(data / "file", "ab") as f:
            f.write(b"more")
    else:
        os.truncate(data / "file", 2 * MiB)
    with pytest.raises(tavik.dask.FileChangedError, match=f"{slow_server.url}/file: changed"):
        client.gather(futures)


def test_stopped_server_gives_an_error(client, data, slow_server):
    url = f"{slow_server.url}/file"
    futures = start(client, [url])
    planned = tavik.dask.file_digests([url], part_size=PART, compute=False)
    wait_for_ranges(client, RANGES, 1, "a range hashed")
    slow_server.stop()  # in the middle of a range's transfer
    with pytest.raises(OSError, match=url) as during:
        client.gather(futures)
    # Planned while the server ran, read after it stopped.
    with pytest.raises(OSError, match=url) as after:
        client.compute(planned, sync=True)
    print(during.value, after.value, sep="\n")
    # A new call finds no server to plan from.
    with pytest.raises(OSError, match=url):
        tavik.dask.file_digests([url], client=client)


def test_unreachable_scheduler_is_a_clear_error(data):
    address = f"tcp://127.0.0.1:{free_port()}"
    started = time.monotonic()
    result = subprocess.run(
        [sys.executable, "-m", "tavik", "--scheduler", address, "--timeout", "2",
         str(data / "file")], capture_output=True, timeout=WAIT)
    assert result.returncode == 1 and result.stdout == b""
    assert f"cannot reach the scheduler at {address} within 2 s".encode() in result.stderr
    assert time.monotonic() - started < WAIT
