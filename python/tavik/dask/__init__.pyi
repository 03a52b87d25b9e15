import os
from typing import Any, Iterable, List, Literal, Optional, Tuple, Union, overload

import numpy as np
from dask.delayed import Delayed
from distributed import Client

DEFAULT_PART_SIZE: int

class FileChangedError(OSError): ...

class ArrayDigest:
    name: Literal["tavik256", "tavik128"]
    digest: bytes
    dtype: np.dtype[Any]
    shape: Tuple[int, ...]
    order: Literal["C", "F"]
    def __init__(self, name: str, digest: bytes, dtype: Any, shape: Tuple[int, ...],
                 order: str = "C") -> None: ...
    def hexdigest(self) -> str: ...

@overload
def file_digests(paths: Iterable[Union[str, os.PathLike[str]]], *, client: Optional[Client] = None,
                 part_size: Optional[int] = None, algorithm: str = "tavik256",
                 compute: Literal[True] = True, progress: bool = False) -> List[bytes]: ...
@overload
def file_digests(paths: Iterable[Union[str, os.PathLike[str]]], *, client: Optional[Client] = None,
                 part_size: Optional[int] = None, algorithm: str = "tavik256",
                 compute: Literal[False], progress: bool = False) -> List[Delayed]: ...
@overload
def array_digest(x: Any, *, algorithm: str = "tavik256", order: Literal["C", "F"] = "C",
                 compute: Literal[True] = True) -> ArrayDigest: ...
@overload
def array_digest(x: Any, *, algorithm: str = "tavik256", order: Literal["C", "F"] = "C",
                 compute: Literal[False]) -> Delayed: ...
