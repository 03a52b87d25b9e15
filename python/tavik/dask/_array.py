"""array_digest: the digest of a Dask array's bytes in C order, whatever
its chunking.

A chunk's bytes lie in the whole array's bytes as runs: one run when the
chunk spans every axis after the first along which the array is split
(row chunks, the usual case), else one run per index of the axes before
the last split axis. Each chunk hashes its runs where it is computed; the
runs are then joined in the order of their offsets: whole-chunk runs by a
tree over the chunks, interleaved runs first within each slab of the
first axis's chunks (whose bytes are contiguous), then by a tree over the
slabs.
"""

import math

import numpy as np
from dask import delayed

from .. import State
from ._join import tree_join
from ._read import algorithm_name, constructor_of


class ArrayDigest:
    """The digest of an array's bytes with the dtype and shape they are
    read as; str() gives "tavik256:<hex> <dtype> <shape>"."""

    __slots__ = ("name", "digest", "dtype", "shape", "order")

    def __init__(self, name, digest, dtype, shape, order="C"):
        self.name, self.digest, self.dtype = name, bytes(digest), np.dtype(dtype)
        self.shape, self.order = tuple(int(n) for n in shape), order

    def hexdigest(self):
        return self.digest.hex()

    def __str__(self):
        text = f"{self.name}:{self.hexdigest()} {self.dtype} {self.shape}"
        return text if self.order == "C" else f"{text} order={self.order}"

    def __repr__(self):
        return f"<ArrayDigest {self}>"

    def __eq__(self, other):
        if not isinstance(other, ArrayDigest):
            return NotImplemented
        return (self.name, self.digest, self.dtype, self.shape, self.order) == (
            other.name, other.digest, other.dtype, other.shape, other.order)

    def __hash__(self):
        return hash((self.name, self.digest, self.dtype.str, self.shape, self.order))

    def __reduce__(self):
        return (ArrayDigest, (self.name, self.digest, self.dtype, self.shape, self.order))


def _octets(block, dtype, shape):
    """The C-order bytes of a computed chunk as a flat uint8 array; the
    chunk must hold the dtype and shape the array declares for it."""
    a = np.asarray(block)
    if a.dtype != dtype or a.shape != shape:
        raise ValueError(f"a chunk computed as {a.dtype} {a.shape}, "
                         f"where the array declares {dtype} {shape}")
    return np.ascontiguousarray(a).reshape(-1).view(np.uint8)


def _chunk_state(block, dtype, shape, algorithm):
    """The State of a chunk whose bytes are one run of the array's."""
    return constructor_of(algorithm)(_octets(block, dtype, shape)).state()


def _chunk_runs(block, dtype, shape, runs, algorithm):
    """The raw states of a chunk's bytes cut into runs equal runs, end to end."""
    octets = _octets(block, dtype, shape)
    new = constructor_of(algorithm)
    step = len(octets) // runs
    return b"".join(bytes(new(octets[k * step : (k + 1) * step]).state()) for k in range(runs))


def _run_offsets(starts, shape, split, strides):
    """The element offsets in the array of a chunk's runs, in the chunk's
    order: one per index of the axes before split."""
    offset = sum(s * t for s, t in zip(starts[split:], strides[split:]))
    grids = np.ix_(*[np.arange(s, s + n, dtype=np.int64) * t
                     for s, n, t in zip(starts[:split], shape[:split], strides[:split])])
    return (sum(grids, np.zeros((1,) * split, dtype=np.int64)) + offset).reshape(-1)


def _slab_state(blobs, geometry, split, strides, algorithm):
    """The State of a slab: its chunks' runs (blobs of raw states, with
    each chunk's starts and shape) joined in the order of their offsets."""
    size = constructor_of(algorithm)().state_size
    offsets = np.concatenate([_run_offsets(st, sh, split, strides) for st, sh in geometry])
    raw = b"".join(blobs)
    state = State.identity(algorithm)
    for k in np.argsort(offsets, kind="stable"):
        state = state + State(raw[k * size : (k + 1) * size])
    return state


def _result(state, algorithm, dtype, shape, order):
    """The ArrayDigest of the array whose bytes' State is state."""
    return ArrayDigest(algorithm, state.digest(), dtype, shape, order)


def _as_dask_array(x):
    """x as a Dask array: a NumPy array as one chunk, an xarray object's data."""
    import dask.array as da

    if isinstance(x, da.Array):
        return x
    if isinstance(x, np.ndarray):
        return da.from_array(x, chunks=-1)
    # An xarray DataArray or Variable holding a Dask array.
    if isinstance(getattr(x, "data", None), da.Array):
        return x.data
    raise TypeError(f"array_digest takes a Dask or NumPy array, not {type(x).__name__}")


def _split_axis(numblocks):
    """The last axis the array is split along (0 when it is split along
    none): chunks span every axis after it."""
    split = 0
    for axis, n in enumerate(numblocks):
        if n > 1:
            split = axis
    return split


def array_digest(x, *, algorithm="tavik256", order="C", compute=True):
    """The digest of a Dask array's bytes in C order (order="F": Fortran
    order), as an ArrayDigest with the dtype and shape.

    Equal to tavik256(numpy.ascontiguousarray(x.compute()).tobytes()) for
    any chunking, without gathering the array: each chunk is hashed where
    it is computed, by the current Dask scheduler (a distributed client
    when there is one). compute=False returns a Delayed ArrayDigest.
    """
    algorithm = algorithm_name(algorithm)
    if order not in ("C", "F"):
        raise ValueError(f'order must be "C" or "F", got {order!r}')
    x = _as_dask_array(x)
    dtype, shape = x.dtype, x.shape
    if dtype.hasobject:
        raise TypeError(f"an array of {dtype} holds references, not bytes to hash")
    if any(math.isnan(n) for dim in x.chunks for n in dim):
        raise ValueError("the array has chunks of unknown size: call x.compute_chunk_sizes() first")
    if order == "F":
        x = x.T
    result = delayed(_result, pure=True)
    blocks = x.to_delayed().reshape(-1) if x.ndim else [x.to_delayed().item()]
    starts_by_axis = [np.cumsum((0,) + dim[:-1]) for dim in x.chunks]
    chunk_shapes = [
        (tuple(int(s[i]) for s, i in zip(starts_by_axis, index)),
         tuple(dim[i] for dim, i in zip(x.chunks, index)))
        for index in np.ndindex(*x.numblocks)
    ]
    split = _split_axis(x.numblocks)
    strides = tuple(math.prod(x.shape[d + 1 :]) for d in range(x.ndim))
    if split == 0:
        state_of = delayed(_chunk_state, pure=True)
        states = [state_of(b, dtype, sh, algorithm)
                  for b, (_, sh) in zip(blocks, chunk_shapes) if math.prod(sh)]
    else:
        runs_of = delayed(_chunk_runs, pure=True)
        slab_of = delayed(_slab_state, pure=True)
        slabs = {}
        for b, (st, sh) in zip(blocks, chunk_shapes):
            if math.prod(sh):
                runs = runs_of(b, dtype, sh, math.prod(sh[:split]), algorithm)
                slabs.setdefault(st[0], []).append((runs, (st, sh)))
        states = [slab_of([r for r, _ in chunks], [g for _, g in chunks], split, strides, algorithm)
                  for _, chunks in sorted(slabs.items())]
    root = tree_join(states) if states else State.identity(algorithm)
    digest = result(root, algorithm, dtype, shape, order)
    return digest.compute() if compute else digest
