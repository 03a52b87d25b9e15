"""What a file's digest is planned from: where it is, its size and version,
and the byte ranges it is cut into.

A plan is taken once per file; every range read compares the file with it
again, so that a file that changed in between is an error, not a digest.
"""

import os
import re
import stat

import fsspec
from fsspec.implementations.local import LocalFileSystem

# Ranges of 64 MiB: a few hundred milliseconds of hashing each, long beside
# Dask's cost per task, and enough ranges to keep many workers busy.
DEFAULT_PART_SIZE = 64 << 20

# The fields of an fsspec info that change when an object is replaced or
# rewritten, by backend: HTTP's ETag, S3's ETag and VersionId, GCS's
# generation, and the modification times most backends report.
_VERSION_FIELDS = (
    "ETag", "etag", "VersionId", "version_id", "generation",
    "LastModified", "last_modified", "updated", "mtime",
)


class FileChangedError(OSError):
    """A file's size or version changed while it was being hashed."""


class Plan:
    """One file as planned: its fsspec file system and path, the URL the
    caller gave (for messages), its size in bytes and its version."""

    __slots__ = ("fs", "path", "url", "size", "version")

    def __init__(self, fs, path, url, size, version):
        self.fs, self.path, self.url, self.size, self.version = fs, path, url, size, version

    def __reduce__(self):
        return (Plan, (self.fs, self.path, self.url, self.size, self.version))

    def __dask_tokenize__(self):
        # Equal plans name the same bytes, so their tasks may be shared.
        return (type(self.fs).__name__, self.fs.storage_options, self.path, self.size,
                self.version)

    @property
    def local(self):
        return isinstance(self.fs, LocalFileSystem)


# A protocol at the start of a part of a chain: bare ("simplecache") or
# followed by "://".
_PROTOCOL = re.compile(r"([a-z][a-z0-9+.-]*)(://|$)")


def _is_chain(url):
    """Whether url is an fsspec chain of file systems ("simplecache::s3://b/k",
    "zip://member::https://host/a.zip"): every part before the last is a
    protocol fsspec knows, bare or followed by "://"; so is the last, or it
    is a path (absolute, or any after bare protocols only)."""
    parts = url.split("::")
    if len(parts) < 2:
        return False
    known = set(fsspec.available_protocols())

    def protocol(part):
        m = _PROTOCOL.match(part)
        return m[2] if m and m[1] in known else None

    heads = [protocol(p) for p in parts[:-1]]
    if None in heads:
        return False
    return (protocol(parts[-1]) is not None or parts[-1].startswith("/")
            or all(h == "" for h in heads))


def locate(url):
    """(file system, path) of an fsspec URL or local path; a local path is
    made absolute here, where the caller's working directory is known.

    fsspec reads "::" anywhere as a chain of file systems, so a local file
    named "a::b", or a URL holding "::" (an IPv6 host, a path), would name
    another file ("a") there, and hash it: only what has the form of a
    chain is read as one, anything else as one path or URL."""
    if not isinstance(url, str):
        raise TypeError(f"a path must be a str, got {type(url).__name__}")
    if _is_chain(url):
        return fsspec.core.url_to_fs(url)
    cls = fsspec.get_filesystem_class(fsspec.core.split_protocol(url)[0] or "file")
    fs = cls(**cls._get_kwargs_from_urls(url))
    return fs, fs._strip_protocol(url)


def version_of(fs, path, info):
    """The version of a file from its fsspec info (or, for a local file,
    its stat): what must stay the same while it is hashed, size included."""
    if isinstance(fs, LocalFileSystem):
        return (info.st_size, info.st_mtime_ns, info.st_ino)
    return (info.get("size"),) + tuple(
        (k, info[k]) for k in _VERSION_FIELDS if info.get(k) is not None)


def fresh_info(fs, path, url):
    """The file system's info of path, not a cached one. FileNotFoundError
    naming url when the backend says there is no such file; OSError naming
    it for any other failure, such as a server that cannot be reached
    (which fsspec's HTTP backend reports as a missing file too)."""
    fs.invalidate_cache(path)
    try:
        return fs.info(path)
    except FileNotFoundError as e:
        cause = e.__cause__
        if cause is None or getattr(cause, "status", None) == 404:
            raise FileNotFoundError(2, "No such file or directory", url) from None
        raise OSError(f"{url}: {type(cause).__name__}: {cause}") from None
    except Exception as e:  # the backend's own errors, as one OSError
        raise OSError(f"{url}: {type(e).__name__}: {e}") from None


def plan(fs, path, url):
    """The Plan of one file: its size and version as they are now. Raises
    OSError naming the file when it cannot be read or is no regular file."""
    if isinstance(fs, LocalFileSystem):
        try:
            info = os.stat(path)
        except OSError as e:
            raise type(e)(e.errno, e.strerror, url) from None
        if not stat.S_ISREG(info.st_mode):
            raise OSError(f"{url}: not a regular file")
        return Plan(fs, path, url, info.st_size, version_of(fs, path, info))
    info = fresh_info(fs, path, url)
    if info.get("type", "file") != "file":
        raise OSError(f"{url}: not a file")
    size = info.get("size")
    if size is None:
        raise OSError(f"{url}: the server gives no size, so it cannot be read by ranges")
    return Plan(fs, path, url, int(size), version_of(fs, path, info))


def check_part_size(part_size):
    """part_size as a positive int; DEFAULT_PART_SIZE for None."""
    if part_size is None:
        return DEFAULT_PART_SIZE
    if isinstance(part_size, bool) or not isinstance(part_size, int):
        raise TypeError(f"part_size must be an int, got {type(part_size).__name__}")
    if part_size < 1:
        raise ValueError(f"part_size must be at least 1, got {part_size}")
    return part_size


def ranges(size, part_size):
    """The byte ranges [start, end) a file of size bytes is cut into: all of
    part_size bytes but the last; one empty range for an empty file."""
    if size == 0:
        return [(0, 0)]
    return [(start, min(start + part_size, size)) for start in range(0, size, part_size)]
