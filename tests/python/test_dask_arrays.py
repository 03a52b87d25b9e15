"""tavik.dask.array_digest against the bytes NumPy gives for the whole array."""

import os
import random

import dask
import dask.array as da
import numpy as np
import pytest

import tavik
import tavik.dask
from dask_parts import local_cluster

SEED = int(os.environ.get("TAVIK_TEST_SEED", random.randrange(1 << 32)))
DTYPES = ["f8", ">f8", "?", "i1", "<i2", ">u4", "c16", ">M8[s]", [("a", "<u2"), ("b", "S3")]]


@pytest.fixture(scope="module")
def client():
    with local_cluster(2) as c:
        yield c


def random_chunks(rng, n):
    """A random split of n into chunks, some of them irregular."""
    if n == 0 or rng.random() < 0.25:
        return (n,)
    cuts = sorted(rng.sample(range(1, n), rng.randint(0, min(n - 1, 4)))) if n > 1 else []
    bounds = [0, *cuts, n]
    return tuple(b - a for a, b in zip(bounds, bounds[1:]))


def random_array(rng):
    shape = tuple(rng.randint(1, 9) for _ in range(rng.randint(1, 4)))
    dtype = np.dtype(rng.choice(DTYPES))
    raw = np.random.default_rng(rng.randrange(1 << 32)).integers(
        0, 256, size=int(np.prod(shape)) * dtype.itemsize, dtype=np.uint8)
    return raw.view(dtype).reshape(shape)


def reference(a, name="tavik256", order="C"):
    return tavik.new(name, np.ascontiguousarray(a).tobytes(order=order)).digest()


def test_random_arrays_and_chunkings(client):
    print(f"seed {SEED} (TAVIK_TEST_SEED={SEED} repeats it)")
    rng = random.Random(SEED)
    for _ in range(25):
        a = random_array(rng)
        chunkings = [tuple(random_chunks(rng, n) for n in a.shape) for _ in range(2)]
        results = {tavik.dask.array_digest(da.from_array(a, chunks=c)) for c in chunkings}
        assert len(results) == 1, (a.dtype, a.shape, chunkings)
        result = results.pop()
        assert result.digest == reference(a), (a.dtype, a.shape, chunkings)
        assert (result.dtype, result.shape) == (a.dtype, a.shape)


def test_rechunk_keeps_the_digest_and_a_transpose_changes_it(client):
    a = np.arange(4 * 6 * 5, dtype="<i4").reshape(4, 6, 5)
    x = da.from_array(a, chunks=(3, 2, 5))
    first = tavik.dask.array_digest(x)
    assert tavik.dask.array_digest(x.rechunk((1, 6, 2))) == first
    assert tavik.dask.array_digest(x.rechunk((4, 1, 5))) == first
    transposed = tavik.dask.array_digest(x.T)
    assert transposed.digest != first.digest
    assert transposed.digest == reference(a.T)
    assert transposed.shape == (5, 6, 4)


def test_result_prints_variant_hex_dtype_and_shape():
    a = np.zeros((1000, 3))
    result = tavik.dask.array_digest(da.from_array(a, chunks=(300, 2)))
    assert str(result) == f"tavik256:{tavik.tavik256(a.tobytes()).hexdigest()} float64 (1000, 3)"
    assert result.hexdigest() == result.digest.hex()
    # Equal bytes under another dtype or shape are another array.
    same_bytes = tavik.dask.array_digest(da.from_array(a.view("<i8"), chunks=500))
    assert same_bytes.digest == result.digest and same_bytes != result
    assert str(tavik.dask.array_digest(da.from_array(a.reshape(3000)))).endswith(" (3000,)")


def test_fortran_order_tavik128_and_delayed(client):
    a = np.random.default_rng(3).random((7, 5, 3))
    x = da.from_array(a, chunks=(2, 3, 2))
    f = tavik.dask.array_digest(x, order="F", algorithm="tavik128")
    assert f.digest == reference(a, "tavik128", order="F")
    assert str(f).startswith("tavik128:") and str(f).endswith(" order=F")
    lazy = tavik.dask.array_digest(x, compute=False)
    (computed,) = dask.compute(lazy)
    assert computed.digest == reference(a)


@pytest.mark.parametrize("shape, chunks", [
    ((), ()),
    ((0,), ((0,),)),
    ((3, 0, 2), ((1, 2), (0,), (2,))),
    ((6, 4), ((0, 6, 0), (4,))),
    ((6, 4), ((3, 0, 3), (1, 0, 3))),
])
def test_empty_arrays_and_empty_chunks(shape, chunks):
    a = np.arange(int(np.prod(shape)), dtype="u2").reshape(shape) + 1
    x = da.from_array(a, chunks=chunks) if shape else da.from_array(a)
    result = tavik.dask.array_digest(x)
    assert result.digest == reference(a)
    assert result.shape == shape


def test_refused_arrays():
    with pytest.raises(TypeError, match="references"):
        tavik.dask.array_digest(da.from_array(np.array([1, "x"], dtype=object), chunks=1))
    x = da.from_array(np.arange(10), chunks=3)
    with pytest.raises(ValueError, match="unknown size"):
        tavik.dask.array_digest(x[x > 2])
    # A chunk that computes to another dtype than the array declares.
    lying = x.map_blocks(lambda b: b.astype("f4"), dtype=x.dtype)
    with pytest.raises(ValueError, match="chunk computed as float32"):
        tavik.dask.array_digest(lying)
    with pytest.raises(ValueError, match="order"):
        tavik.dask.array_digest(x, order="K")
    with pytest.raises(TypeError):
        tavik.dask.array_digest([1, 2, 3])
