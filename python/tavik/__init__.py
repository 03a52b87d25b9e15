"""Hash objects for TAVIK256 and TAVIK128 with the interface of hashlib.

    import tavik
    h = tavik.tavik256(b"first part")
    h.update(b"second part")           # any bytes-like object, any number of times
    print(h.hexdigest())

Beyond hashlib: update_bits() appends a final partial byte, state() gives
the state matrix as a State, from_state() continues a message from its
state, and digests() finalises many messages with one field inversion.
States are values: a + b is the state of a followed by b, so parts hashed
apart join into the state of the whole, which parallel_digest() and
parallel_file_digest() use to hash one buffer or file on several threads;
-a, a - b and n * a remove a prefix or suffix and repeat a part, and
State.from_digest() turns published digests back into states:

    whole = tavik.tavik256(b"first part").state() + tavik.tavik256(b"second part").state()
    assert whole.digest() == tavik.tavik256(b"first partsecond part").digest()

The hash is no MAC: anyone holding a digest can extend the message behind
it. hmac accepts these hash objects (block_size is the digest size, so that
hmac.new() and hmac.digest() agree), but no MAC built over this hash, hmac
included, is claimed secure.
"""

from ._tavik import Assembler, State, __version__, tavik128, tavik256
from ._tavik import combine_states as _combine_states
from ._tavik import digests_of_states as _digests_of_states
from ._parallel import parallel_digest, parallel_file_digest

__all__ = [
    "tavik256",
    "tavik128",
    "State",
    "Assembler",
    "new",
    "combine",
    "digests",
    "parallel_digest",
    "parallel_file_digest",
    "algorithms_available",
]

algorithms_available = frozenset({"tavik256", "tavik128"})

_constructors = {"tavik256": tavik256, "tavik128": tavik128}


def new(name, data=b"", *, usedforsecurity=True, string=None):
    """A new hash object of the named algorithm ("tavik256" or "tavik128").

    The data may also be given as string=, the keyword of hashlib's
    constructors, but not both.
    """
    try:
        constructor = _constructors[name.lower()]
    except (KeyError, AttributeError):
        raise ValueError(f"unsupported hash type {name!r}") from None
    if string is not None:
        if data is not new.__defaults__[0]:  # data given as well
            raise TypeError("new() takes data or string, not both")
        data = string
    return constructor(data, usedforsecurity=usedforsecurity)


def _state_of(part):
    if isinstance(part, (tavik256, tavik128)):
        return part.state()
    return part


def combine(first, second):
    """The state of the message first || second.

    Each argument is a State, a raw state (bytes-like) or a hash object,
    whose current state is taken; both must be of the same variant, else
    TypeError naming both. ValueError for bytes that hold no state (a
    wrong size, an element not below p). The result is a State, equal to
    the raw bytes earlier versions returned; combine(a, b) == State(a) +
    State(b).
    """
    return _combine_states(_state_of(first), _state_of(second))


def digests(items):
    """The digests of many messages at once, in order.

    Each item is a hash object, a State or a raw state (bytes-like), all
    of one variant (TypeError otherwise). The entries of every state are inverted with one field
    inversion for the whole list, which for short messages is most of the
    work; the digests equal those of each item on its own.
    """
    return _digests_of_states([_state_of(item) for item in items])
