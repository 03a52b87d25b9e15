"""The state of one byte range of a file, read where the task runs.

A local file is read with pread through one buffer, and its holes (as the
file system reports them) are not read: a hole joins in as the state of
that many zero bytes. Any other file is read through fsspec in pieces, the
next piece fetched while the current one is hashed. Either way the hashing
is the extension's, which releases the GIL for large buffers.
"""

import os
from concurrent.futures import ThreadPoolExecutor

from .. import tavik128, tavik256
from .._parallel import next_data
from ._plan import FileChangedError, fresh_info, version_of

CONSTRUCTORS = {"tavik256": tavik256, "tavik128": tavik128}

# The buffer a local range is read through.
_LOCAL_READ = 4 << 20
# The pieces a remote range is fetched in, one request each.
_REMOTE_PIECE = 8 << 20


def algorithm_name(algorithm):
    """"tavik256" or "tavik128", the algorithm named in either case."""
    return constructor_of(algorithm)().name


def constructor_of(algorithm):
    """The hash constructor named "tavik256" or "tavik128"."""
    try:
        return CONSTRUCTORS[algorithm.lower()]
    except (KeyError, AttributeError):
        raise ValueError(f"unsupported hash type {algorithm!r}") from None


def _sparse_reading():
    """Whether holes are skipped: where the system reports them, unless
    TAVIK_NO_SPARSE=1 asks to read every byte (as for the whole package)."""
    return hasattr(os, "SEEK_DATA") and os.environ.get("TAVIK_NO_SPARSE", "") in ("", "0")


def _changed(plan, what):
    """The FileChangedError naming the planned file, for the reason what."""
    return FileChangedError(f"{plan.url}: changed while hashing ({what})")


def _not_its_size(plan, what):
    """The OSError for an unchanged local file whose bytes do not end at
    its size, as in /proc and /sys."""
    return OSError(f"{plan.url}: its size is {plan.size} but its data {what}; a file whose "
                   "size is not its length (as in /proc and /sys) cannot be read by ranges")


def _check_local(plan, fd):
    """Raises FileChangedError unless the open file fd is as planned."""
    version = version_of(plan.fs, plan.path, os.fstat(fd))
    if version != plan.version:
        size = version[0]
        what = (f"size {plan.size} when planned, {size} now" if size != plan.size
                else "modified since it was planned")
        raise _changed(plan, what)


def _local_state(plan, start, end, new):
    """The State of bytes [start, end) of a planned local file, holes
    joined in as zeros; new is the hash constructor."""
    try:
        # O_NONBLOCK: a FIFO put in the file's place fails the check below
        # instead of blocking the open; it changes nothing for a regular file.
        fd = os.open(plan.path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError as e:
        raise type(e)(e.errno, e.strerror, plan.url) from None
    try:
        _check_local(plan, fd)
        sparse = _sparse_reading()
        state = None  # of the bytes before h, once a hole was joined in
        h = new()
        buffer = bytearray(min(_LOCAL_READ, max(1, end - start)))
        with memoryview(buffer) as view:
            offset = start
            while offset < end:
                data, data_end = next_data(fd, offset, end) if sparse else (offset, end)
                if data > offset:
                    prefix = h.state() if state is None else state + h.state()
                    state = prefix + new(b"\0").state() * (data - offset)
                    h = new()
                    offset = data
                while offset < data_end:
                    try:
                        n = os.preadv(fd, [view[: min(len(buffer), data_end - offset)]], offset)
                    except OSError as e:
                        raise OSError(e.errno, f"{e.strerror} at offset {offset}", plan.url) from None
                    if n == 0:
                        _check_local(plan, fd)
                        raise _not_its_size(plan, f"ends at {offset}")
                    h.update(view[:n])
                    offset += n
            # The last range looks one byte further: a file with more bytes
            # than its size (a /proc file says 0) would hash short.
            if end == plan.size and os.preadv(fd, [view[:1]], end) != 0:
                _check_local(plan, fd)
                raise _not_its_size(plan, "goes on past it")
        # The whole range was read from the file as planned.
        _check_local(plan, fd)
        return h.state() if state is None else state + h.state()
    finally:
        os.close(fd)


def _fetcher(plan):
    """fetch(start, end): bytes [start, end) of a remote file; an HTTP
    request carries If-Match with the planned ETag, so that a server holding
    another version answers 412 rather than other bytes."""
    fs, path = plan.fs, plan.path
    headers = {}
    protocols = fs.protocol if isinstance(fs.protocol, (tuple, list)) else (fs.protocol,)
    if any(p in ("http", "https") for p in protocols):
        # With the headers the file system was made with (fsspec lets a
        # call's headers replace them, not add to them). The bytes as they
        # are stored, never compressed for the transfer, whose length the
        # size would not be.
        merged = dict(getattr(fs, "kwargs", {}).get("headers") or {})
        merged["Accept-Encoding"] = "identity"
        etag = dict(plan.version[1:]).get("ETag")
        # A weak ETag never matches If-Match; such files are checked after
        # reading only.
        if etag is not None and not etag.startswith("W/"):
            merged["If-Match"] = etag
        headers = {"headers": merged}

    def fetch(a, b):
        try:
            data = fs.cat_file(path, start=a, end=b, **headers)
        except FileNotFoundError:
            raise _changed(plan, "no longer found") from None
        except Exception as e:
            status = getattr(e, "status", None)
            if status == 412:
                raise _changed(plan, "its ETag is no longer the planned one") from None
            if status == 416:
                raise _changed(plan, f"bytes {a}-{b} are no longer in it") from None
            raise OSError(f"{plan.url}: bytes {a}-{b}: {type(e).__name__}: {e}") from None
        if len(data) > b - a:
            raise OSError(f"{plan.url}: {len(data)} bytes sent for the {b - a} bytes at offset "
                          f"{a}: the server does not serve byte ranges")
        if len(data) < b - a:
            raise _changed(plan, f"{len(data)} bytes at offset {a}, {b - a} asked for")
        return data

    return fetch


def _remote_state(plan, start, end, new):
    """The State of bytes [start, end) of a planned file read through
    fsspec; the file's version is compared with the plan's after reading."""
    fetch = _fetcher(plan)
    h = new()
    pieces = [(a, min(a + _REMOTE_PIECE, end)) for a in range(start, end, _REMOTE_PIECE)]
    if pieces:
        with ThreadPoolExecutor(max_workers=1) as pool:
            pending = pool.submit(fetch, *pieces[0])
            for following in pieces[1:] + [None]:
                data = pending.result()
                if following is not None:
                    pending = pool.submit(fetch, *following)
                h.update(data)
                del data
    try:
        version = version_of(plan.fs, plan.path, fresh_info(plan.fs, plan.path, plan.url))
    except FileNotFoundError:
        raise _changed(plan, "no longer found") from None
    if version != plan.version:
        raise _changed(plan, f"size {plan.size} when planned, {version[0]} now"
                       if version[0] != plan.size else "its version is no longer the planned one")
    return h.state()


def range_state(plan, start, end, algorithm):
    """The State of bytes [start, end) of the planned file; FileChangedError
    when the file is no longer as planned, OSError naming it when it cannot
    be read."""
    new = constructor_of(algorithm)
    if plan.local:
        return _local_state(plan, start, end, new)
    return _remote_state(plan, start, end, new)
