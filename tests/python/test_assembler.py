"""tavik.Assembler: pieces in any order give the digest of the whole, every
refusal is a ValueError that changes nothing, and the gaps are reported as
(start, end) pairs."""

import random
import threading

import pytest

import tavik


def random_split(rng, n):
    pieces, at = [], 0
    while at < n:
        length = min(n - at, rng.choice([1, 2, 3, 7, 8, 9, 64, 65, 1000]))
        pieces.append((at, length))
        at += length
    rng.shuffle(pieces)
    return pieces


@pytest.mark.parametrize("name", ["tavik256", "tavik128"])
def test_any_order_of_any_split_gives_the_digest_of_the_whole(name):
    rng = random.Random(f"assembler {name}")
    for _ in range(20):
        data = rng.randbytes(rng.randrange(3000))
        a = tavik.Assembler(name, length=len(data))
        for offset, length in random_split(rng, len(data)):
            a.add(offset, memoryview(data)[offset : offset + length])
            missing = sum(end - start for start, end in a.missing())
            assert missing == len(data) - a.received
        assert a.missing() == []
        assert a.digest() == tavik.new(name, data).digest()
        assert a.hexdigest() == tavik.new(name, data).hexdigest()
        assert a.state() == tavik.new(name, data).state()


def test_an_open_length_ends_where_the_pieces_end():
    a = tavik.Assembler()
    assert a.length is None and a.hexdigest() == tavik.tavik256().hexdigest()
    a.add(5, b"world")
    assert a.missing() == [(0, 5), (10, None)]
    a.add(0, b"hello")
    assert a.missing() == [(10, None)]
    assert a.digest() == tavik.tavik256(b"helloworld").digest()


@pytest.mark.parametrize(
    "offset, data, says",
    [
        (10, b"x" * 10, "overlaps"),
        (19, b"xx", "overlaps"),
        (0, b"x" * 60, "overlaps"),
        (95, b"x" * 6, "past the declared length"),
        (-1, b"", "negative"),
    ],
)
def test_refused_pieces_change_nothing(offset, data, says):
    a = tavik.Assembler("tavik128", 100)
    a.add(10, b"a" * 10)
    a.add(40, b"b" * 10)
    before = a.missing()
    with pytest.raises(ValueError, match=says):
        a.add(offset, data)
    assert a.missing() == before and a.received == 20


def test_errors_of_the_arguments():
    with pytest.raises(ValueError, match="unsupported"):
        tavik.Assembler("sha256")
    # 2**64 - 1 would be an open length to the core, so no length at all.
    for length, error in [(2**64 - 1, OverflowError), (2**64, OverflowError), (-1, ValueError), (1.0, TypeError)]:
        with pytest.raises(error, match="length"):
            tavik.Assembler("tavik256", length)
    # The name in any case, as tavik.new() takes it.
    assert tavik.Assembler("TAVIK128", 0).digest() == tavik.tavik128().digest()
    with pytest.raises(TypeError):
        tavik.Assembler().add("0", b"x")
    with pytest.raises(TypeError, match="encoded"):
        tavik.Assembler().add(0, "text")
    a = tavik.Assembler(length=10)
    a.add(0, b"12345")
    with pytest.raises(ValueError, match=r"\[5, 10\) are missing"):
        a.digest()


def test_pieces_from_many_threads():
    rng = random.Random("assembler threads")
    data = rng.randbytes(4 << 20)
    piece = 64 << 10
    offsets = list(range(0, len(data), piece))
    rng.shuffle(offsets)
    a = tavik.Assembler("tavik256", len(data))

    def worker(mine):
        for offset in mine:
            a.add(offset, data[offset : offset + piece])

    threads = [threading.Thread(target=worker, args=(offsets[k::4],)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert a.digest() == tavik.tavik256(data).digest()
