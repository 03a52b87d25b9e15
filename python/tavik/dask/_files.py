"""file_digests: the digests of files, each cut into byte ranges that are
hashed on the workers and joined in file order."""

import os

from dask import delayed

from ._client import client_for, gather
from ._join import digest_of, tree_join
from ._plan import check_part_size, locate, plan, ranges
from ._read import algorithm_name, range_state


def digest_graph(planned, part_size, algorithm):
    """A Delayed digest of one planned file: a range_state task per range
    and the tree that joins them."""
    read = delayed(range_state, pure=True)
    states = [read(planned, a, b, algorithm) for a, b in ranges(planned.size, part_size)]
    return delayed(digest_of, pure=True)(tree_join(states))


def plan_futures(client, paths):
    """A future Plan per path, taken on a worker, so that a path names the
    file the workers see; an unreadable path's future holds its OSError."""
    located = [locate(p) + (p,) for p in paths]
    return client.compute([delayed(plan, pure=False)(*where) for where in located])


def file_digests(paths, *, client=None, part_size=None, algorithm="tavik256",
                 compute=True, progress=False):
    """The digests of files, as bytes, in the order of paths.

    paths are local paths or fsspec URLs (http(s)://, s3://, ... as their
    packages are installed). Each file is cut into ranges of part_size
    bytes (64 MiB by default); each range is read and hashed on a worker,
    and the states are joined in file order, so the digest is the one of
    the file's bytes whatever the part size and the workers. client is a
    distributed.Client; None takes the current one, else a local cluster
    of worker processes started for the call.

    Each file's size and version (its ETag, modification time, inode) are
    taken on a worker first; a range read that finds them changed raises
    FileChangedError naming the file, as an unreadable file raises OSError.

    compute=False returns one Delayed digest per path instead, to be
    computed with the caller's own graphs (dask.compute, client.compute);
    the sizes are then taken here, when the graph is built. progress=True
    shows Dask's progress bar on standard error.
    """
    if isinstance(paths, (str, bytes)):
        raise TypeError("paths must be a list of paths or URLs, not one")
    paths = [os.fspath(p) if isinstance(p, os.PathLike) else p for p in paths]
    part_size = check_part_size(part_size)
    algorithm = algorithm_name(algorithm)
    if not compute:
        return [digest_graph(plan(*locate(p), p), part_size, algorithm) for p in paths]
    if not paths:
        return []
    with client_for(client) as c:
        planned = c.gather(plan_futures(c, paths))
        return gather(c, [digest_graph(p, part_size, algorithm) for p in planned], progress)
