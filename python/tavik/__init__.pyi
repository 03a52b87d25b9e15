from typing import FrozenSet, Iterable, List, Optional, Union

from _typeshed import ReadableBuffer

from ._parallel import parallel_digest as parallel_digest
from ._parallel import parallel_file_digest as parallel_file_digest
from ._tavik import Assembler as Assembler
from ._tavik import State as State
from ._tavik import tavik128 as tavik128
from ._tavik import tavik256 as tavik256

__version__: str
algorithms_available: FrozenSet[str]

def new(
    name: str,
    data: ReadableBuffer = b"",
    *,
    usedforsecurity: bool = True,
    string: Optional[ReadableBuffer] = None,
) -> Union[tavik256, tavik128]: ...
def combine(
    first: Union[State, ReadableBuffer, tavik256, tavik128],
    second: Union[State, ReadableBuffer, tavik256, tavik128],
) -> State: ...
def digests(items: Iterable[Union[State, ReadableBuffer, tavik256, tavik128]]) -> List[bytes]: ...
