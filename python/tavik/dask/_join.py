"""Joining states in order by a tree of matrix products.

The state of a concatenation is the product of its parts' states, and the
product is associative: any grouping of neighbours gives the same state.
A balanced binary tree does it in ceil(log2(n)) levels of one product
each, so the join of n ranges waits on log2(n) tasks, not on n.
"""

from dask import delayed


def join_pair(first, second):
    """The State of first followed by second (States of one variant)."""
    return first + second


def tree_join(parts, name="tavik-join"):
    """A Delayed State of the parts (Delayed States, in message order)
    joined in order, neighbours pairwise, level by level; parts must not
    be empty."""
    level = list(parts)
    join = delayed(join_pair, pure=True)
    while len(level) > 1:
        paired = [join(a, b) for a, b in zip(level[0::2], level[1::2])]
        if len(level) % 2:
            paired.append(level[-1])
        level = paired
    return level[0]


def digest_of(state):
    """The digest of a State as bytes."""
    return state.digest()
