"""tavik.State: equal to its raw bytes, the algebra of messages (+, -, *)
against the big-integer model, digests both ways, the errors, and the older
interfaces (combine, from_state, digests) taking States and bytes alike."""

import copy
import os
import pickle
import re
from pathlib import Path

import pytest

import model
import tavik
from conftest import patterned

OTHER_BITS = {256: 128, 128: 256}


def state_of(variant, data, nbits=None):
    h = variant.new()
    if nbits is None:
        h.update(data)
    else:
        h.update_bits(data, nbits)
    return h.state()


def identity(variant):
    return tavik.State.identity(f"tavik{variant.bits}")


def test_a_state_is_its_raw_bytes(variant):
    data = patterned(21, seed=23)
    s = variant.new(data).state()
    raw = model.state(variant.bits, data)
    assert type(s) is tavik.State and s.name == f"tavik{variant.bits}"
    assert s == raw and raw == s and s == bytearray(raw) and bytearray(raw) == s
    assert s == memoryview(raw) and memoryview(raw) == s and not s != raw
    assert bytes(s) == raw and len(s) == variant.size and s.hex() == raw.hex()
    assert s[0] == raw[0] and s[-1] == raw[-1] and s[5:40] == raw[5:40] and list(s) == list(raw)
    with memoryview(s) as view:
        assert view.readonly and view.format == "B" and view.tobytes() == raw
        with pytest.raises(TypeError):
            view[0] = 0
    # Hashable as its bytes: one key in a dict or set, whichever is used.
    assert hash(s) == hash(raw)
    assert {raw: "found"}[s] == "found" and {s: "found"}[raw] == "found"
    assert len({s, raw, tavik.State(raw)}) == 1
    for again in (tavik.State(raw), tavik.State.from_bytes(bytearray(raw)), tavik.State(s),
                  pickle.loads(pickle.dumps(s)), copy.deepcopy(s), eval(repr(s), {"tavik": tavik})):
        assert type(again) is tavik.State and again == s and again.name == s.name
    assert s != variant.new(data + b"!").state() and s != raw[:-1] and s != raw + b"\0"
    # Neither raw bytes nor a State of the other variant compare equal, and
    # neither raises.
    other = tavik.State.identity(f"tavik{OTHER_BITS[variant.bits]}")
    assert identity(variant) != other and other != identity(variant)
    assert s != "text" and s != 0 and s is not None
    with pytest.raises(AttributeError):
        s.name = "tavik128"


def test_addition_is_the_state_of_the_concatenation(variant):
    data = patterned(30, seed=29)
    whole = model.state(variant.bits, data)
    for cut in (0, 1, 7, 8, 13, 30):
        a, b = state_of(variant, data[:cut]), state_of(variant, data[cut:])
        assert a + b == whole, cut
        assert (a + b).digest() == model.digest(variant.bits, data), cut
    # Associative, with the empty message as identity on both sides.
    a, b, c = (state_of(variant, data[i:j]) for i, j in ((0, 5), (5, 17), (17, 30)))
    assert (a + b) + c == a + (b + c) == whole
    e = identity(variant)
    assert e == state_of(variant, b"") and e + a == a + e == a
    # Not commutative: b + a is the message in the other order.
    assert b + a == model.state(variant.bits, data[5:17] + data[:5]) != a + b
    # A first part that ends inside a byte: the bit strings are joined.
    first = state_of(variant, b"\xe0", 3)
    second = state_of(variant, b"\x5a")
    assert first + second == model.state(variant.bits, b"\xeb\x40", 11)


def test_inverse_removes_a_prefix_and_subtraction_a_suffix(variant):
    data = patterned(26, seed=31)
    e = identity(variant)
    zero_entry = state_of(variant, b"\x60", 3)  # an entry of its matrix is 0
    for cut in (0, 3, 8, 26):
        a, b = state_of(variant, data[:cut]), state_of(variant, data[cut:])
        for x in (a, b, zero_entry):
            assert -x + x == x + -x == e and x - x == e, cut
        assert -a + (a + b) == b, cut
        assert (a + b) - b == a, cut
        assert -(a + b) == -b + -a, cut
        assert a - b == a + -b, cut
    assert -e == e
    # A matrix with no inverse is no message's state, but raw bytes can hold one.
    singular = tavik.State(model.encode(variant.bits, (1, 2, 2, 4)))
    assert singular + e == singular  # usable otherwise
    for operation in (lambda: -singular, lambda: e - singular):
        with pytest.raises(ValueError, match="determinant is 0"):
            operation()


def test_repetition_is_repeated_concatenation(variant):
    part = patterned(3, seed=37)
    a = state_of(variant, part)
    total = identity(variant)
    for n in range(0, 18):
        assert n * a == a * n == total, n
        total = total + a
    assert 100 * a == model.state(variant.bits, part * 100)
    assert True * a == a and False * a == identity(variant)
    # Counts beyond any message one could hash, by the law a(m + n) = am + an.
    big = 2**64 - 1
    assert a * big == a * 2**63 + a * (2**63 - 1)
    assert a * 2**63 == a * 2**62 + a * 2**62
    assert -a * 1000 == -(a * 1000)


def test_digests_both_ways(variant):
    for data, nbits in ((b"", None), (patterned(19, seed=41), None), (b"\x60", 3)):
        h = variant.new()
        h.update_bits(data, 8 * len(data) if nbits is None else nbits)
        s = h.state()
        assert s.digest() == h.digest() == model.digest(variant.bits, data, nbits)
        assert s.hexdigest() == h.hexdigest()
        assert tavik.State.from_digest(h.digest()) == s
        assert tavik.State.from_digest(bytearray(h.digest())).name == s.name
    assert tavik.State.identity(f"TAVIK{variant.bits}") == identity(variant)


def test_published_hex_digests_compose_into_the_digest_of_the_joined_file(variant):
    first, second = patterned(1000, seed=43), patterned(777, seed=47)
    h1, h2 = variant.new(first).hexdigest(), variant.new(second).hexdigest()
    joined = tavik.State.from_digest(bytes.fromhex(h1)) + tavik.State.from_digest(bytes.fromhex(h2))
    assert joined.hexdigest() == variant.new(first + second).hexdigest()
    # And back: the second file's digest from the joined one and the first's.
    rest = -tavik.State.from_digest(bytes.fromhex(h1)) + joined
    assert rest.hexdigest() == h2


def test_malformed_states_and_digests_raise_value_error(variant):
    p = model.VARIANTS[variant.bits]["p"]
    good = model.decode(variant.bits, model.state(variant.bits, b"x"))
    for read in (tavik.State, tavik.State.from_bytes, tavik.State.from_digest):
        for size in (0, 1, 63, 65, 127, 129, 256):
            with pytest.raises(ValueError, match=f"has {size} bytes; a (state|digest) has 128 .tavik256. or 64 .tavik128."):
                read(bytes(size))
        for k in range(4):
            for bad_value in (p, 2**variant.bits - 1):
                bad = model.encode(variant.bits, good[:k] + (bad_value,) + good[k + 1 :])
                with pytest.raises(ValueError, match=rf"element {k} \(m[01][01]\) is not below p"):
                    read(bad)
        edge = model.encode(variant.bits, (p - 1,) + good[1:])
        if read is tavik.State.from_digest:
            assert read(edge).digest() == edge
        else:
            assert bytes(read(edge)) == edge
        with pytest.raises(TypeError):
            read("not bytes")
    with pytest.raises(ValueError, match="unsupported hash type"):
        tavik.State.identity("tavik512")


def test_repetition_counts_outside_0_to_2_64_minus_1():
    a = tavik.tavik128(b"a").state()
    for n in (-1, -(2**70)):
        with pytest.raises(ValueError, match="0 or more times"):
            a * n
        with pytest.raises(ValueError):
            n * a
    with pytest.raises(OverflowError):
        a * 2**64
    for n in (1.0, "2", a):
        with pytest.raises(TypeError):
            a * n
        with pytest.raises(TypeError):
            n * a


@pytest.mark.parametrize(
    "operation",
    [
        lambda a, b, raw: a + b,
        lambda a, b, raw: b - a,
        lambda a, b, raw: a + raw,  # bytes are not read as states ...
        lambda a, b, raw: raw + a,  # ... nor concatenated with a State's bytes
        lambda a, b, raw: a - bytearray(raw),
        lambda a, b, raw: memoryview(raw) - a,
        lambda a, b, raw: a + 1,
        lambda a, b, raw: 1 - a,
    ],
    ids=["mixed+", "mixed-", "state+bytes", "bytes+state", "state-bytearray",
         "memoryview-state", "state+int", "int-state"],
)
def test_operands_that_are_not_states_of_one_variant_raise_type_error(operation):
    a, b = tavik.tavik256(b"a").state(), tavik.tavik128(b"b").state()
    with pytest.raises(TypeError):
        operation(a, b, bytes(a))
    buffer = bytearray(bytes(a))
    with pytest.raises(TypeError):
        buffer += a
    assert buffer == bytes(a)


def test_older_interfaces_take_states_and_raw_bytes(variant):
    data = patterned(40, seed=53)
    whole = model.state(variant.bits, data)
    first, second = variant.new(data[:15]), variant.new(data[15:])
    for x, y in ((first.state(), second.state()), (bytes(first.state()), bytearray(second.state())),
                 (first, second.state()), (memoryview(first.state()), second)):
        joined = tavik.combine(x, y)
        assert type(joined) is tavik.State and joined == whole
    for prefix in (first.state(), bytes(first.state())):
        h = variant.new.from_state(prefix)
        h.update(data[15:])
        assert h.state() == whole and h.digest() == model.digest(variant.bits, data)
    items = [first.state(), bytes(second.state()), second, tavik.combine(first, second)]
    assert tavik.digests(items) == [first.digest(), second.digest(), second.digest(),
                                    model.digest(variant.bits, data)]


def test_readme_python_examples_run():
    readme = Path(os.environ.get("TAVIK_SOURCE_DIR", Path(__file__).parents[2])) / "README.md"
    text = readme.read_text()
    section = text[text.index("## Using it from Python") : text.index("## The checksum command")]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) >= 3
    exec(compile("\n".join(blocks), "README.md", "exec"), {})
