"""Digests of files and arrays on a Dask cluster, equal to taviksum's.

    from distributed import Client
    import tavik.dask

    client = Client("tcp://scheduler:8786")
    tavik.dask.file_digests(["/data/a.bin", "https://host/b.bin"])  # [bytes, bytes]
    print(tavik.dask.array_digest(x))   # tavik256:<hex> float64 (1000, 3)

file_digests() cuts each file into byte ranges, reads and hashes each range
on a worker through fsspec, and joins the ranges' states in file order by
a tree of matrix products. array_digest() hashes a Dask array's chunks
where they are computed and joins their runs of bytes in C order. Both give
the digest of the same bytes hashed in one piece, for any part size, any
chunking and any number of workers.

This subpackage needs dask, distributed and fsspec (with aiohttp and
requests for HTTP): pip install tavik[dask].
"""

try:
    import dask  # noqa: F401
    import distributed  # noqa: F401
    import fsspec  # noqa: F401
except ImportError as e:
    raise ImportError(f"tavik.dask needs {e.name}: pip install 'tavik[dask]' "
                      "(Debian: python3-dask python3-distributed python3-fsspec)") from e

from ._array import ArrayDigest, array_digest
from ._files import file_digests
from ._plan import DEFAULT_PART_SIZE, FileChangedError

__all__ = ["file_digests", "array_digest", "ArrayDigest", "FileChangedError", "DEFAULT_PART_SIZE"]
