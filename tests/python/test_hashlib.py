"""The hashlib protocol, as the standard library's hashlib tests exercise it:
attributes, a fresh object, every kind of buffer, str refused, file_digest;
and the errors that hashlib does not have (update_bits, closed objects)."""

import array
import hashlib
import hmac
import io
import mmap
import warnings

import pytest

import model
import tavik


def test_attributes(variant):
    h = variant.new()
    assert h.name == f"tavik{variant.bits}"
    assert h.digest_size == variant.size == len(h.digest())
    assert h.state_size == variant.size == len(h.state())
    # hmac's block: the digest size, a whole number of absorbed blocks.
    assert h.block_size == variant.size
    assert type(h).__name__ == h.name
    assert type(h).__module__ == "tavik"


def test_fresh_object(variant):
    # The empty message: identity state, whose inverse is the identity again.
    element = variant.size // 4
    identity = (b"\x01" + bytes(element - 1) + bytes(2 * element) + b"\x01" + bytes(element - 1)).hex()
    assert variant.new().hexdigest() == identity
    assert variant.new(b"").hexdigest() == identity
    assert variant.new(usedforsecurity=False).hexdigest() == identity
    assert variant.new(data=b"abc").digest() == model.digest(variant.bits, b"abc")


def test_string_keyword(variant):
    # hashlib's constructors call their argument `string`.
    expected = model.digest(variant.bits, b"abc")
    assert variant.new(string=b"abc").digest() == expected
    assert variant.new(string=memoryview(b"abc"), usedforsecurity=False).digest() == expected
    assert tavik.new(variant.new().name, string=b"abc").digest() == expected
    with pytest.raises(TypeError):
        variant.new(b"abc", string=b"abc")
    with pytest.raises(TypeError):
        tavik.new(variant.new().name, b"abc", string=b"abc")
    with pytest.raises(TypeError, match="Strings must be encoded"):
        variant.new(string="abc")


def model_hmac(bits, key, message, block):
    """HMAC over the reference model, with keys padded to `block` bytes."""
    if len(key) > block:
        key = model.digest(bits, key)
    key = key.ljust(block, b"\0")
    inner = model.digest(bits, bytes(b ^ 0x36 for b in key) + message)
    return model.digest(bits, bytes(b ^ 0x5C for b in key) + inner)


@pytest.mark.parametrize("key_size", [0, 5, 64, 127, 128, 129, 300])
def test_hmac_paths_agree(variant, key_size):
    # hmac.new() replaces a block size below 16 by 64 and warns, hmac.digest()
    # does not: both must pad to the same block, silently.
    key = bytes(i % 251 for i in range(key_size))
    message = b"message" * 5
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        slow = hmac.new(key, message, variant.new)
        fast = hmac.digest(key, message, variant.new)
    assert slow.block_size == variant.size
    assert slow.digest() == fast == model_hmac(variant.bits, key, message, variant.size)
    assert slow.digest_size == variant.size


def test_update_returns_none(variant):
    assert variant.new().update(b"abc") is None


def test_new_by_name():
    assert tavik.new("tavik256", b"abc").digest() == tavik.tavik256(b"abc").digest()
    assert tavik.new("TAVIK128").name == "tavik128"
    with pytest.raises(ValueError, match="unsupported hash type"):
        tavik.new("sha256")
    assert tavik.algorithms_available == {"tavik256", "tavik128"}


def buffers(data):
    """data (a multiple of 8 bytes) as every kind of bytes-like object."""
    numpy = pytest.importorskip("numpy")
    mapped = mmap.mmap(-1, len(data))
    mapped.write(data)
    return {
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "memoryview of uint32": memoryview(data).cast("I"),
        "array": array.array("Q", data),
        "numpy uint8": numpy.frombuffer(data, dtype=numpy.uint8),
        "numpy 2-d float64": numpy.frombuffer(data, dtype=numpy.float64).reshape(2, -1),
        "mmap": mapped,
    }


def test_update_with_each_buffer_type(variant):
    data = bytes(range(48))
    expected = model.digest(variant.bits, data)
    for kind, buffer in buffers(data).items():
        assert variant.new(buffer).digest() == expected, kind
        h = variant.new()
        h.update(buffer)
        assert h.digest() == expected, kind
        h = variant.new()
        h.update_bits(buffer, 8 * len(data))
        assert h.digest() == expected, kind


def test_large_buffers_of_each_type(variant):
    # Above the size from which the GIL is released, read in place.
    numpy = pytest.importorskip("numpy")
    clib = variant.clib()
    values = numpy.arange(1 << 16, dtype=numpy.uint32)
    data = values.tobytes()
    expected = clib.digest(data)
    assert variant.new(values).digest() == expected
    assert variant.new(bytearray(data)).digest() == expected
    h = variant.new()
    h.update_bits(values, 8 * len(data) - 1)
    assert h.digest() == clib.digest(data, 8 * len(data) - 1)


def test_str_and_other_objects_are_refused(variant):
    h = variant.new(b"abc")
    for call in (variant.new, h.update, lambda s: h.update_bits(s, 8)):
        with pytest.raises(TypeError, match="Strings must be encoded before hashing"):
            call("abc")
        for not_a_buffer in (None, 5, ["a"], object()):
            with pytest.raises(TypeError):
                call(not_a_buffer)
    # Nothing of the refused calls reached the object.
    assert h.digest() == model.digest(variant.bits, b"abc")


def test_non_contiguous_buffer_is_refused(variant):
    with pytest.raises(BufferError):
        variant.new(memoryview(bytes(16))[::2])


def test_nbits_takes_any_integer(variant):
    class Index:
        def __index__(self):
            return 3

    want = model.digest(variant.bits, b"\xe0", 3)
    for nbits in (3, Index()):
        h = variant.new()
        h.update_bits(b"\xff", nbits)
        assert h.digest() == want, type(nbits)


@pytest.mark.parametrize(
    "data, nbits, error, message",
    [
        (b"ab", -1, ValueError, "nbits must not be negative"),
        (b"ab", -(2**70), ValueError, "nbits must not be negative"),
        (b"ab", 17, ValueError, "nbits is 17 but data holds only 16 bits"),
        (b"", 1, ValueError, "data holds only 0 bits"),
        (b"ab", 2**64, ValueError, "but data holds only 16 bits"),
        (b"ab", 3.0, TypeError, "nbits must be an int"),
        (b"ab", "3", TypeError, "nbits must be an int"),
    ],
)
def test_bad_nbits(variant, data, nbits, error, message):
    h = variant.new(b"x")
    with pytest.raises(error, match=message):
        h.update_bits(data, nbits)
    # A refused call does not close the object.
    h.update(b"y")
    assert h.digest() == model.digest(variant.bits, b"xy")


def test_use_after_update_bits_raises(variant):
    h = variant.new(b"abc")
    h.update_bits(b"\xc0", 2)
    closed_digest = h.digest()
    with pytest.raises(ValueError, match=r"update\(\) after update_bits\(\) closed the message"):
        h.update(b"d")
    with pytest.raises(ValueError, match="closed the message"):
        h.update(bytes(1 << 16))  # the path that releases the GIL
    with pytest.raises(ValueError, match=r"update_bits\(\) after update_bits\(\)"):
        h.update_bits(b"", 0)
    with pytest.raises(ValueError, match="closed the message"):
        h.update_bits(bytes(1 << 16), 8)
    assert h.digest() == closed_digest == model.digest(variant.bits, b"abc\xc0", 26)
    # update_bits with a whole number of bytes closes the message as well.
    h = variant.new()
    h.update_bits(b"ab", 16)
    with pytest.raises(ValueError):
        h.update(b"")


def test_file_digest(variant, tmp_path):
    data = bytes(range(256)) * 1000 + b"tail"
    expected = variant.new(data).digest()
    assert hashlib.file_digest(io.BytesIO(data), variant.new).digest() == expected
    path = tmp_path / "data.bin"
    path.write_bytes(data)
    with open(path, "rb") as f:
        assert hashlib.file_digest(f, variant.new).digest() == expected
    with open(path, "rb", buffering=0) as f:
        assert hashlib.file_digest(f, variant.new).hexdigest() == expected.hex()
