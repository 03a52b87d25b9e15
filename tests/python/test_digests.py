"""Digests and states of the hash objects against the big-integer model
(short messages) and the C libraries (long ones); streaming, copies, states
and combine."""

import itertools

import pytest

import model
import tavik
from conftest import patterned

# Lengths around the block sizes of both variants (4 and 8 bytes).
SHORT_LENGTHS = list(range(0, 18)) + [23, 24, 25, 31, 32, 33]


def test_short_messages_match_model(variant):
    for n in SHORT_LENGTHS:
        for data in (patterned(n, seed=n), b"\x00" * n, b"\xff" * n):
            h = variant.new(data)
            assert h.state() == model.state(variant.bits, data), (n, data.hex())
            assert h.digest() == model.digest(variant.bits, data), (n, data.hex())
            assert h.hexdigest() == h.digest().hex()


@pytest.mark.parametrize(
    "data, nbits, expected_state",
    [
        (b"", 0, (1, 0, 0, 1)),
        (b"\x00", 1, model.GEN_A),
        (b"\x80", 1, model.GEN_B),
        (b"\x7f", 1, model.GEN_A),  # only the top bit belongs to the message
        (b"\x40", 2, (4, -2, -2, 2)),  # B*A, not A*B
        (b"\x60", 3, (-8, -2, 4, 0)),  # an entry can be zero
    ],
)
def test_small_bit_messages(variant, data, nbits, expected_state):
    p = model.VARIANTS[variant.bits]["p"]
    h = variant.new()
    h.update_bits(data, nbits)
    assert model.decode(variant.bits, h.state()) == tuple(x % p for x in expected_state)
    assert h.digest() == model.digest(variant.bits, data, nbits)


def test_bit_messages_match_model(variant):
    # Every bit length up to three blocks, with a partial last byte whose
    # unused low bits are set, which must not change the result.
    data = patterned(25, seed=7)
    for nbits in range(0, 8 * 24 + 1):
        h = variant.new()
        tail = bytearray(data[: (nbits + 7) // 8])
        if nbits % 8:
            tail[-1] |= 0xFF >> (nbits % 8)
        h.update_bits(tail, nbits)
        assert h.state() == model.state(variant.bits, data, nbits), nbits
    assert h.digest() == model.digest(variant.bits, data, nbits)


def test_update_then_update_bits_matches_model(variant):
    data = patterned(13, seed=3)
    for whole in range(0, 12):
        for tail_bits in (1, 5, 7):
            h = variant.new(data[:whole])
            h.update_bits(data[whole : whole + 1], tail_bits)
            assert h.state() == model.state(variant.bits, data, 8 * whole + tail_bits)


@pytest.mark.parametrize("n", [1000, 4095, 4096, 4097, 65537, (1 << 20) + 3])
def test_long_messages_match_c_library(variant, n):
    clib = variant.clib()
    data = patterned(n, seed=n)
    h = variant.new(data)
    assert h.digest() == clib.digest(data)
    assert h.state() == clib.state(data)
    h = variant.new(data[:-1])
    h.update_bits(data[-1:], 5)
    assert h.digest() == clib.digest(data, 8 * n - 3)


def test_every_split_into_updates(variant):
    data = patterned(26, seed=11)
    expected = model.digest(variant.bits, data)
    for i, j in itertools.combinations_with_replacement(range(len(data) + 1), 2):
        h = variant.new()
        for piece in (data[:i], data[i:j], data[j:]):
            h.update(piece)
        assert h.digest() == expected, (i, j)


def test_digest_leaves_the_object_usable(variant):
    data = patterned(40, seed=5)
    h = variant.new(data[:17])
    assert h.digest() == model.digest(variant.bits, data[:17])
    h.update(data[17:])
    assert h.digest() == model.digest(variant.bits, data)


def test_copy_is_independent(variant):
    data = patterned(30, seed=9)
    h = variant.new(data[:11])
    c = h.copy()
    assert type(c) is type(h)
    c.update(data[11:])
    assert h.digest() == model.digest(variant.bits, data[:11])
    assert c.digest() == model.digest(variant.bits, data)
    h.update(b"other")
    assert c.digest() == model.digest(variant.bits, data)
    # A closed object's copy is closed too, and has the same digest.
    h.update_bits(b"\xa0", 3)
    closed = h.copy()
    assert closed.digest() == h.digest()
    with pytest.raises(ValueError):
        closed.update(b"x")


def test_combine_gives_the_state_of_the_concatenation(variant):
    data = patterned(45, seed=13)
    whole = model.state(variant.bits, data)
    for cut in (0, 1, 3, 8, 20, 45):
        first, second = variant.new(data[:cut]), variant.new(data[cut:])
        assert tavik.combine(first, second) == whole, cut
        assert tavik.combine(first.state(), bytearray(second.state())) == whole, cut
        assert tavik.combine(first, memoryview(second.state())) == whole, cut


def test_combine_after_a_partial_byte_is_the_bit_string_concatenation(variant):
    first = variant.new()
    first.update_bits(b"\xe0", 3)
    second = variant.new(b"\x5a")
    bits = "111" + "01011010"
    joined = bytes([int(bits[:8], 2), int(bits[8:] + "00000", 2)])
    assert tavik.combine(first, second) == model.state(variant.bits, joined, 11)


def test_from_state_continues_the_message(variant):
    data = patterned(37, seed=17)
    prefix = variant.new(data[:10]).state()
    h = variant.new.from_state(prefix)
    assert type(h) is variant.new
    assert h.state() == prefix
    assert h.digest() == model.digest(variant.bits, data[:10])
    h.update(data[10:30])
    h.update_bits(data[30:], 8 * 7 - 2)
    assert h.state() == model.state(variant.bits, data, 8 * 37 - 2)
    assert h.digest() == model.digest(variant.bits, data, 8 * 37 - 2)
    assert h.copy().digest() == h.digest()


def test_bad_states_are_rejected(variant):
    p = model.VARIANTS[variant.bits]["p"]
    good = variant.new(b"x").state()
    entries = model.decode(variant.bits, good)
    for k in range(4):
        for bad_value in (p, p + 1, 2**variant.bits - 1):
            bad = model.encode(variant.bits, entries[:k] + (bad_value,) + entries[k + 1 :])
            with pytest.raises(ValueError, match=rf"element {k} \(m[01][01]\) is not below p"):
                variant.new.from_state(bad)
            with pytest.raises(ValueError, match=f"second: not a tavik{variant.bits} state: element {k}"):
                tavik.combine(good, bad)
    # p - 1 is still a field element.
    edge = model.encode(variant.bits, (p - 1,) + entries[1:])
    assert variant.new.from_state(edge).state() == edge
    for size in (0, variant.size - 1, variant.size + 1):
        with pytest.raises(ValueError, match="state"):
            variant.new.from_state(bytes(size))


def test_combine_refuses_mixed_variants():
    with pytest.raises(TypeError, match="cannot combine a tavik256 state and a tavik128 state"):
        tavik.combine(tavik.tavik256(b"a"), tavik.tavik128(b"b"))
    with pytest.raises(ValueError, match="state 0 has 100 bytes"):
        tavik.combine(bytes(100), bytes(100))


def test_digests_share_one_inversion_and_match_each_digest(variant):
    # Mixed lengths, a state with a zero entry (the 3-bit message 0, 1, 1),
    # hash objects and raw states side by side; sizes 0, 1 and odd.
    zero_entry = variant.new()
    zero_entry.update_bits(b"\x60", 3)
    objects = [variant.new(patterned(n, seed=n)) for n in (0, 1, 7, 8, 9, 64, 1000)]
    objects.insert(3, zero_entry)
    for count in (0, 1, 5, len(objects)):
        items = [o if i % 2 else o.state() for i, o in enumerate(objects[:count])]
        assert tavik.digests(items) == [o.digest() for o in objects[:count]]
    assert tavik.digests([zero_entry])[0] == model.digest(variant.bits, b"\x60", 3)


def test_digests_refuse_mixed_or_invalid_states():
    with pytest.raises(TypeError, match="cannot mix a tavik256 state and a tavik128 state"):
        tavik.digests([tavik.tavik256(), tavik.tavik128()])
    with pytest.raises(ValueError, match="not below p"):
        tavik.digests([b"\xff" * 128])
    with pytest.raises(TypeError):
        tavik.digests(["not a buffer"])
