"""tavik.dask.file_digests against taviksum, on local files and over HTTP."""

import os
import subprocess
import sys

import dask
import pytest

import tavik.dask
from conftest import patterned
from dask_parts import WAIT, local_cluster, nginx, taviksum_digests, worker_pids

MiB = 1 << 20


@pytest.fixture(scope="module")
def client():
    with local_cluster(2) as c:
        yield c


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """Files around the part sizes used below, and a sparse one: holes
    inside ranges, across their boundaries and at the end."""
    root = tmp_path_factory.mktemp("files")
    sizes = {"empty": 0, "one": 1, "under": MiB - 1, "exact": MiB, "over": MiB + 1,
             "many": 5 * MiB + 3}
    for i, (name, size) in enumerate(sizes.items()):
        (root / name).write_bytes(patterned(size, seed=i + 1))
    with open(root / "sparse", "wb") as f:
        for offset in (0, 3 * MiB - 100, 7 * MiB + 12345):
            f.seek(offset)
            f.write(patterned(200000, seed=offset))
        f.truncate(12 * MiB + 7)
    # A name holding "::", beside the file its first part names.
    (root / "first").write_bytes(b"the first part's own bytes")
    (root / "first::second").write_bytes(patterned(3 * MiB, seed=9))
    names = [*sizes, "sparse"]
    return root, names


@pytest.fixture(scope="module")
def server(files, tmp_path_factory):
    root, _ = files
    with nginx(tmp_path_factory.mktemp("nginx"), root) as s:
        yield s


@pytest.mark.parametrize("part_size", [MiB, 3 * MiB - 1, 64 * MiB])
def test_local_and_http_equal_taviksum(client, files, server, part_size):
    root, names = files
    expected = taviksum_digests([root / n for n in names])
    local = tavik.dask.file_digests([str(root / n) for n in names], part_size=part_size)
    assert local == expected
    remote = tavik.dask.file_digests([f"{server.url}/{n}" for n in names], client=client,
                                     part_size=part_size)
    assert remote == expected


def test_tavik128_relative_paths_and_file_urls(client, files, monkeypatch, capsys):
    root, names = files
    monkeypatch.chdir(root)
    # A relative path is resolved where the call is made, not on the worker.
    got = tavik.dask.file_digests(["many", f"file://{root}/sparse"], algorithm="TAVIK128",
                                  part_size=MiB, progress=True)
    assert got == taviksum_digests([root / "many", root / "sparse"], bits=128)
    assert "100% Completed" in capsys.readouterr().err


def test_holes_are_not_read(client, tmp_path):
    path = tmp_path / "mostly-hole"
    with open(path, "wb") as f:
        f.seek(300 * MiB)
        f.write(b"data at the end")
    if os.lseek(os.open(path, os.O_RDONLY), 0, os.SEEK_DATA) == 0:
        pytest.fail("the file system of the test directory reports no holes")

    def read_bytes():
        with open("/proc/self/io") as io:
            return int(next(line for line in io if line.startswith("rchar")).split()[1])

    before = client.run(read_bytes)
    assert tavik.dask.file_digests([str(path)], part_size=16 * MiB) == taviksum_digests([path])
    after = client.run(read_bytes)
    assert sum(after.values()) - sum(before.values()) < 4 * MiB
    assert set(after) == set(worker_pids(client))


def test_a_name_holding_two_colons_names_that_file(client, files, server, monkeypatch):
    root, _ = files
    monkeypatch.chdir(root)
    expected = taviksum_digests([root / "first::second"])
    for path in (str(root / "first::second"), "first::second", f"file://{root}/first::second",
                 f"{server.url}/first::second"):
        assert tavik.dask.file_digests([path], part_size=MiB) == expected, path
    # What has the form of a chain is still read as one.
    assert tavik.dask.file_digests([f"simplecache::{root}/first"]) == taviksum_digests([root / "first"])


def test_delayed_digests_compose_with_dask_compute(client, files):
    root, names = files
    lazy = tavik.dask.file_digests([str(root / "many"), str(root / "one")], part_size=MiB,
                                   compute=False)
    whole, single = dask.compute(*lazy)
    assert [whole, single] == taviksum_digests([root / "many", root / "one"])
    futures = client.compute(lazy)
    assert client.gather(futures) == [whole, single]


def test_errors_name_the_file(client, files):
    root, _ = files
    with pytest.raises(FileNotFoundError, match="missing"):
        tavik.dask.file_digests([str(root / "one"), str(root / "missing")])
    with pytest.raises(OSError, match="not a regular file"):
        tavik.dask.file_digests([str(root)])


@pytest.mark.parametrize("path, what", [
    # Its size is 0: by ranges it would give the digest of no bytes.
    ("/proc/version", "its size is 0 but its data goes on past it"),
    # Its size is a page, its data a line.
    ("/sys/kernel/mm/transparent_hugepage/enabled", "its size is 4096 but its data ends at"),
])
def test_files_whose_size_is_not_their_length_are_refused(client, path, what):
    if not os.path.exists(path):
        pytest.skip(f"{path} is missing on this system")
    with pytest.raises(OSError, match=f"{path}: {what}"):
        tavik.dask.file_digests([path])


@pytest.mark.parametrize("kwargs, error", [
    ({"part_size": 0}, ValueError),
    ({"part_size": 1.5}, TypeError),
    ({"algorithm": "md5"}, ValueError),
])
def test_bad_arguments(files, kwargs, error):
    root, _ = files
    with pytest.raises(error):
        tavik.dask.file_digests([str(root / "one")], **kwargs)


def test_one_path_as_a_string_is_refused():
    with pytest.raises(TypeError, match="list of paths"):
        tavik.dask.file_digests("/etc/hostname")


def test_without_a_client_a_local_cluster_is_started_and_closed(files):
    root, _ = files
    script = ("import tavik.dask, multiprocessing\n"
              "print(tavik.dask.file_digests([%r], part_size=1 << 20)[0].hex())\n"
              "print(len(multiprocessing.active_children()))\n" % str(root / "many"))
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=WAIT)
    assert result.returncode == 0, result.stderr
    digest, children = result.stdout.split()
    assert bytes.fromhex(digest) == taviksum_digests([root / "many"])[0]
    assert children == "0"  # the workers are gone once the call returns
