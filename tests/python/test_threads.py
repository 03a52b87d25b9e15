"""Threads: parallel_digest and parallel_file_digest against one-thread hashing, and hash
objects used from several threads at once."""

import os
import threading

import pytest

import tavik
from conftest import patterned

MIB = 1 << 20


@pytest.mark.parametrize("size", [0, 100, 3 * MIB + 5])
@pytest.mark.parametrize("threads", [1, 2, 3, 7])
def test_parallel_digest_matches_one_thread(variant, size, threads):
    data = patterned(size, seed=size + 1)
    h = tavik.parallel_digest(data, variant.new, threads=threads)
    assert type(h) is variant.new
    assert h.digest() == variant.new(data).digest()
    # The result continues the message like any hash object.
    h.update(b"more")
    assert h.digest() == variant.new(data + b"more").digest()


def test_parallel_digest_takes_names_and_any_buffer():
    data = patterned(2 * MIB + 9, seed=2)
    expected = tavik.tavik128(data).digest()
    assert tavik.parallel_digest(memoryview(data).cast("B"), "tavik128", threads=2).digest() == expected
    assert tavik.parallel_digest(bytearray(data), tavik.tavik128).digest() == expected
    with pytest.raises(ValueError, match="unsupported hash type"):
        tavik.parallel_digest(data, "md5")
    with pytest.raises(ValueError, match="threads must be at least 1"):
        tavik.parallel_digest(data, threads=0)


def test_parallel_file_digest(variant, tmp_path):
    data = patterned(4 * MIB + 77, seed=4)
    path = tmp_path / "big.bin"
    path.write_bytes(data)
    expected = variant.new(data).digest()
    for threads in (1, 2, 5):
        assert tavik.parallel_file_digest(path, variant.new, threads=threads).digest() == expected
    assert tavik.parallel_file_digest(str(path), variant.new).digest() == expected
    # From the current position of an open file, leaving it at the end.
    with open(path, "rb") as f:
        f.seek(1000)
        assert tavik.parallel_file_digest(f, variant.new, threads=3).digest() == variant.new(data[1000:]).digest()
        assert f.read() == b""
    empty = tmp_path / "empty"
    empty.write_bytes(b"")
    assert tavik.parallel_file_digest(empty, variant.new).digest() == variant.new().digest()


def test_parallel_file_digest_of_a_sparse_file(variant, tmp_path, monkeypatch):
    # Holes at the start, between data off page boundaries, and at the end.
    path = tmp_path / "sparse.bin"
    size = 9 * MIB + 5
    extents = [(3 * MIB + 1, patterned(70000, seed=7)), (6 * MIB - 3, patterned(5, seed=8))]
    with open(path, "wb") as f:
        f.truncate(size)
        for at, data in extents:
            f.seek(at)
            f.write(data)
    whole = path.read_bytes()
    expected = variant.new(whole).digest()
    for threads in (1, 3):
        assert tavik.parallel_file_digest(path, variant.new, threads=threads).digest() == expected
    monkeypatch.setenv("TAVIK_NO_SPARSE", "1")
    assert tavik.parallel_file_digest(path, variant.new, threads=2).digest() == expected
    hole = tmp_path / "hole.bin"
    with open(hole, "wb") as f:
        f.truncate(3 * MIB)
    monkeypatch.delenv("TAVIK_NO_SPARSE")
    assert tavik.parallel_file_digest(hole, variant.new).digest() == variant.new(bytes(3 * MIB)).digest()


def test_parallel_file_digest_of_a_pipe(variant):
    data = patterned(MIB + 3, seed=6)
    read_end, write_end = os.pipe()
    writer = threading.Thread(target=lambda: (os.write(write_end, data), os.close(write_end)))
    writer.start()
    with os.fdopen(read_end, "rb") as f:
        h = tavik.parallel_file_digest(f, variant.new, threads=4)
    writer.join()
    assert h.digest() == variant.new(data).digest()


@pytest.mark.parametrize("path", ["/proc/sys/kernel/ostype", "/sys/kernel/mm/transparent_hugepage/enabled"])
def test_parallel_file_digest_of_a_file_whose_size_says_nothing(variant, path):
    # /proc says it is empty, /sys that it holds 4096 bytes: read to the end.
    try:
        with open(path, "rb") as f:
            content = f.read()
    except OSError:
        pytest.skip(f"no {path} here")
    for threads in (1, 2):
        assert tavik.parallel_file_digest(path, variant.new, threads=threads).digest() == variant.new(content).digest()


@pytest.mark.parametrize(
    "holes, at, new_size",
    [
        (True, 0, MIB),  # a sparse file cut short ends in what looks like a hole
        (False, 3 * MIB, 3 * MIB + 4),  # cut in its last read
        (False, 3 * MIB, 4 * MIB),  # grown: hashed to its size at the start
    ],
)
def test_parallel_file_digest_of_a_file_resized_while_read(variant, tmp_path, monkeypatch, holes, at, new_size):
    path = tmp_path / "resized"
    size = 3 * MIB + 5
    data = patterned(100000 if holes else size, seed=9)
    with open(path, "wb") as f:
        f.truncate(size)
        f.write(data)
    original = path.read_bytes()
    real_preadv = os.preadv
    resized = []

    def preadv(fd, buffers, offset):
        if offset == at and not resized:
            os.truncate(path, new_size)
            resized.append(offset)
        return real_preadv(fd, buffers, offset)

    monkeypatch.setattr(os, "preadv", preadv)
    with open(path, "rb") as f:
        if new_size < size:
            with pytest.raises(OSError, match="file shrank while it was read"):
                tavik.parallel_file_digest(f, variant.new, threads=1)
        else:
            assert tavik.parallel_file_digest(f, variant.new, threads=1).digest() == variant.new(original).digest()
            assert f.tell() == size
    assert resized == [at]


def test_threads_hash_their_own_objects_at_once(variant):
    clib = variant.clib()
    inputs = [patterned(MIB + i, seed=i) for i in range(4)]
    results = [None] * len(inputs)

    def work(i):
        h = variant.new()
        for start in range(0, len(inputs[i]), 64 * 1024):
            h.update(inputs[i][start : start + 64 * 1024])
        results[i] = h.digest()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [clib.digest(data) for data in inputs]


def test_one_object_updated_from_several_threads(variant):
    # The pieces are runs of one byte value, so every order of the updates
    # gives the same message; an update lost or applied twice by a race
    # changes its length.
    large = b"\x5a" * (256 * 1024)
    small = b"\x5a" * 1000  # small updates take the lock with the GIL held
    h = variant.new()
    rounds = 6

    def work():
        for _ in range(rounds):
            h.update(large)
            h.update(small)

    threads = [threading.Thread(target=work) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert h.digest() == variant.new((large + small) * (3 * rounds)).digest()
