"""The conformance table (tests/conformance/cases.txt) through Python.

The same cases run through C, C++, JavaScript and taviksum --join; here
each one's outcome (a value, ValueError, TypeError naming both variants)
is checked against the table.
"""

import os
import re
from pathlib import Path

import pytest

import tavik

SOURCE = Path(os.environ.get("TAVIK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CASES = SOURCE / "tests" / "conformance" / "cases.txt"
CONSTRUCTORS = {256: tavik.tavik256, 128: tavik.tavik128}
FIELD_C = {256: 36113, 128: 15449}


def read_cases():
    cases = []
    for number, text in enumerate(CASES.read_text().splitlines(), 1):
        if not text or text.startswith("#"):
            continue
        fields = text.split()
        op, bits, expect, rest = fields[0], int(fields[1]), fields[2], fields[3:]
        result = None
        if "=>" in rest:
            result = rest[rest.index("=>") + 1]
            rest = rest[: rest.index("=>")]
        cases.append(pytest.param(op, bits, expect, rest, result, id=f"line{number}-{op}-{bits}-{expect}"))
    return cases


def make(recipe, bits):
    """The bytes (or, for o:, the State of the other variant) a recipe names."""
    size = bits // 2
    if recipe == "zero":
        return bytes(size)
    if recipe.startswith("len:"):
        return bytes(int(recipe[4:]))
    if recipe.startswith(("p@", "top@")):
        kind, rest = recipe.split("@", 1)
        k, inner = int(rest[0]), rest[2:]
        element = 2**bits - (FIELD_C[bits] if kind == "p" else 1)
        raw = bytearray(make(inner, bits))
        e = size // 4
        raw[k * e : (k + 1) * e] = element.to_bytes(e, "little")
        return bytes(raw)
    kind, text = recipe.split(":", 1)
    if kind == "o":
        return CONSTRUCTORS[384 - bits](text.encode()).state()
    h = CONSTRUCTORS[bits](text.encode())
    return bytes(h.state()) if kind == "s" else h.digest()


def run(op, bits, args):
    new = CONSTRUCTORS[bits]
    if op == "assemble":
        a = tavik.Assembler(f"tavik{bits}", None if args[0] == "open" else int(args[0]))
        for piece in args[1:]:
            at, text = piece.split(":", 1)
            a.add(int(at), text.encode())
        return bytes(a.state())
    if op in ("closed", "closed_bits"):
        text = args[0].encode() if args else b""
        h = new()
        h.update_bits(text, 8 * len(text))
        if op == "closed":
            h.update(b"x")
        else:
            h.update_bits(b"x", 3)
        return None
    x = make(args[0], bits)
    if op == "continue":
        h = new.from_state(x)
        h.update(args[1].encode())
        return h.digest()
    if op == "parse_digest":
        return bytes(tavik.State.from_digest(x))
    if op == "combine":
        y = make(args[1], bits)
        # The function on raw bytes and States, and + on States, agree.
        joined = tavik.combine(x, y)
        assert joined == tavik.State(x) + tavik.State(y)
        return bytes(joined)
    s = x if isinstance(x, tavik.State) else tavik.State(x)
    if s.name != f"tavik{bits}":
        raise TypeError(f"a tavik{bits} state was meant, not a {s.name} state")
    if op == "parse":
        return bytes(s)
    if op == "inverse":
        return bytes(-s)
    if op == "repeat":
        return bytes(s * int(args[1]))
    return s.digest()


@pytest.mark.parametrize("op, bits, expect, args, result", read_cases())
def test_case(op, bits, expect, args, result):
    if expect == "ok":
        got = run(op, bits, args)
        if result is not None:
            want = make(result, bits)
            assert got == (bytes(want) if op != "to_digest" and op != "continue" else want)
        return
    if expect == "mixed":
        with pytest.raises(TypeError, match=f"tavik{bits}.*tavik{384 - bits}|tavik{384 - bits}.*tavik{bits}"):
            run(op, bits, args)
        return
    if expect == "closed":
        with pytest.raises(ValueError, match="closed the message"):
            run(op, bits, args)
        return
    reason = {
        "singular": "determinant is 0",
        "overlap": "overlaps",
        "past_length": "past",
        "gap": "are missing",
    }.get(expect, "bytes|not below p")
    with pytest.raises(ValueError, match=reason):
        run(op, bits, args)


def test_version_is_the_project_version():
    cmake = (SOURCE / "CMakeLists.txt").read_text()
    project = re.search(r"project\(tavik VERSION (\S+)", cmake).group(1)
    pyproject = re.search(r'^version = "([^"]+)"', (SOURCE / "pyproject.toml").read_text(), re.M).group(1)
    assert tavik.__version__ == project == pyproject
