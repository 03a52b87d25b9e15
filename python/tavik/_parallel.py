"""Hashing one buffer or file on several threads.

The input is cut into consecutive chunks, each chunk is hashed on its own
thread (the hash objects release the GIL for large buffers), and the chunk
states are joined in order with combine_states(); the result never depends
on the number of threads. The holes of a sparse file (as the file system
reports them) are not read: a hole is joined in as the state of that many
zero bytes, by repeated squaring. TAVIK_NO_SPARSE=1 in the environment
reads every byte instead.
"""

import errno
import os
import stat
from concurrent.futures import ThreadPoolExecutor

from ._tavik import combine_states, tavik128, tavik256

# Below this many bytes per thread the threads cost more than they save.
_MIN_CHUNK = 1 << 20
# Each thread reads a file through one buffer of this size.
_READ_BYTES = 1 << 20




def _sparse_reading():
    return os.environ.get("TAVIK_NO_SPARSE", "") in ("", "0")


def _zero_state(constructor, n):
    """The state of n zero bytes: one zero byte's repeated n times, by the
    algebra's repetition (at most 2 * 64 products)."""
    return n * constructor(b"\0").state()


def _shrank():
    return OSError("file shrank while it was read")


def _check_reaches(fd, end):
    """Raises OSError when the file of fd no longer holds end bytes."""
    if os.fstat(fd).st_size < end:
        raise _shrank()


def next_data(fd, offset, end):
    """(start, end) of the first data at or after offset, capped at end;
    (offset, end) where the file system reports no holes; (end, end) where
    none comes before end, or the file ends before (ENXIO)."""
    try:
        data = os.lseek(fd, offset, os.SEEK_DATA)
    except OSError as e:
        return (end, end) if e.errno == errno.ENXIO else (offset, end)
    if data >= end:
        return end, end
    try:
        hole = os.lseek(fd, data, os.SEEK_HOLE)
    except OSError:
        hole = end
    return data, min(hole, end)


def _data_end(fd, offset, end):
    """next_data, raising OSError when the file ends before end."""
    data, data_end = next_data(fd, offset, end)
    if data == end:
        # A hole to the end of the range, or a file cut short.
        _check_reaches(fd, end)
    return data, data_end


def _may_have_holes(info):
    """Whether a file may have holes: one whose blocks hold its size has none."""
    return info.st_blocks * 512 < info.st_size


def _size_holds(fd, start, size):
    """Whether the size says where the data ends: a file of /proc is empty
    by its size, and the last byte by the size of a file of /sys (4096)
    cannot be read."""
    return size > 0 and len(os.pread(fd, 1, start + size - 1)) == 1


def _constructor(digest):
    if isinstance(digest, str):
        try:
            return {"tavik256": tavik256, "tavik128": tavik128}[digest.lower()]
        except KeyError:
            raise ValueError(f"unsupported hash type {digest!r}") from None
    return digest


def _chunk_bounds(size, threads):
    """Chunk boundaries 0 = b0 < b1 < ... < bk = size for k threads at most.

    Boundaries are multiples of 64 bytes, so every chunk but the last is made
    of whole blocks of either variant; no chunk is shorter than 1 MiB unless
    there is only one.
    """
    if threads is None:
        threads = os.cpu_count() or 1
    if threads < 1:
        raise ValueError(f"threads must be at least 1, got {threads}")
    count = max(1, min(threads, size // _MIN_CHUNK))
    step = (size // count) & ~63
    return [i * step for i in range(count)] + [size]


def _joined(constructor, states):
    state = states[0]
    for later in states[1:]:
        state = combine_states(state, later)
    return constructor.from_state(state)


def _run(count, work, ranges):
    with ThreadPoolExecutor(max_workers=count) as pool:
        return list(pool.map(work, ranges))


def parallel_digest(data, digest=tavik256, *, threads=None):
    """A hash object holding the message data, hashed on several threads.

    data is any bytes-like object; digest is tavik256, tavik128 or their
    name; threads defaults to the number of processors (inputs below 1 MiB
    per thread use fewer). The returned object may be updated further.
    """
    constructor = _constructor(digest)
    with memoryview(data) as view, view.cast("B") as octets:
        bounds = _chunk_bounds(len(octets), threads)
        if len(bounds) == 2:
            return constructor(octets)

        def chunk_state(bound):
            with octets[bound[0] : bound[1]] as chunk:
                return constructor(chunk).state()

        ranges = list(zip(bounds, bounds[1:]))
        return _joined(constructor, _run(len(ranges), chunk_state, ranges))


def parallel_file_digest(file, digest=tavik256, *, threads=None):
    """A hash object holding the rest of a file, hashed on several threads.

    file is a path or a binary file object opened for reading; hashing
    starts at its current position. A regular file is read by each thread
    from its own part through its own 1 MiB buffer, to the size it had at
    the start, and left positioned there; one that ends before that raises
    OSError. Anything else (a pipe, standard input), and a file whose size
    says nothing (/proc, /sys), is read through to its end on one thread.
    """
    constructor = _constructor(digest)
    if isinstance(file, (str, bytes, os.PathLike)):
        with open(file, "rb") as f:
            return parallel_file_digest(f, constructor, threads=threads)
    try:
        fd = file.fileno()
        info = os.fstat(fd)
        start = file.tell()
    except (AttributeError, OSError, ValueError):
        info = None
    if info is None or not stat.S_ISREG(info.st_mode):
        return _read_through(file, constructor)
    size = max(0, info.st_size - start)
    if not _size_holds(fd, start, size):
        return _read_through(file, constructor)

    bounds = _chunk_bounds(size, threads)

    sparse = _sparse_reading() and hasattr(os, "SEEK_DATA") and _may_have_holes(info)

    def range_state(bound):
        h = constructor()
        state = None  # of what came before h, when a hole was joined in
        buffer = bytearray(_READ_BYTES)
        with memoryview(buffer) as view:
            offset, end = start + bound[0], start + bound[1]
            while offset < end:
                data, data_end = _data_end(fd, offset, end) if sparse else (offset, end)
                if data > offset:
                    zeros = _zero_state(constructor, data - offset)
                    state = combine_states(state, h.state()) if state else h.state()
                    state = combine_states(state, zeros)
                    h = constructor()
                    offset = data
                while offset < data_end:
                    n = os.preadv(fd, [view[: min(_READ_BYTES, data_end - offset)]], offset)
                    if n == 0:
                        raise _shrank()
                    h.update(view[:n])
                    offset += n
        return combine_states(state, h.state()) if state else h.state()

    ranges = list(zip(bounds, bounds[1:]))
    h = _joined(constructor, _run(len(ranges), range_state, ranges))
    # The parts are read at once: one cut short after it was read shows
    # only in the size.
    _check_reaches(fd, start + size)
    file.seek(start + size)
    return h


def _read_into(file, h):
    buffer = bytearray(_READ_BYTES)
    with memoryview(buffer) as view:
        while True:
            n = file.readinto(buffer)
            if not n:
                return h
            h.update(view[:n])


def _read_through(file, constructor):
    return _read_into(file, constructor())
