# Type stubs of the package zorbel_otp.
import os
from typing import Any, Iterable, Iterator, Literal, Mapping, NamedTuple, Sequence, Union, overload

import numpy
import numpy.typing
import pandas

Source = Union[str, os.PathLike[str], bytes, bytearray]

class LibraryError(Exception):
    """The library, or what running it needs, cannot be used."""

class BrokenRule(NamedTuple):
    rule: str
    value: Any
    limit: Any
    text: str

class Dump:
    @property
    def path(self) -> str: ...
    @property
    def input_error(self) -> str | None: ...
    @property
    def status(self) -> str | None: ...
    @property
    def mask(self) -> int | None: ...
    @property
    def blocks(self) -> dict[str, str]: ...
    @property
    def passed(self) -> bool | None: ...
    @property
    def broken_rules(self) -> list[BrokenRule] | None: ...
    @property
    def values(self) -> dict[str, int | float | str | None]: ...
    @property
    def lens_shading(self) -> numpy.typing.NDArray[numpy.float32] | None: ...
    @property
    def pdaf_gain(self) -> numpy.typing.NDArray[numpy.uint16] | None: ...
    @property
    def pdccc(self) -> numpy.typing.NDArray[numpy.int16] | None: ...
    @property
    def export(self) -> bytes | None: ...
    @property
    def log(self) -> list[tuple[int, str, str]] | None: ...
    @property
    def properties(self) -> list[tuple[str, str]]: ...
    def to_dict(self) -> dict[str, Any]: ...

class DumpStream(Iterator[Dump]):
    def __iter__(self) -> DumpStream: ...
    def __next__(self) -> Dump: ...
    def close(self) -> None: ...

@overload
def inspect(
    source: Source,
    *,
    library: str | os.PathLike[str] | None = ...,
    device_root: str | os.PathLike[str] | None = ...,
    sequence: bool = ...,
    arm_host: str | os.PathLike[str] | None = ...,
    errors: Literal["raise", "keep"] = ...,
) -> Dump: ...
@overload
def inspect(
    source: Iterable[Source],
    *,
    library: str | os.PathLike[str] | None = ...,
    device_root: str | os.PathLike[str] | None = ...,
    sequence: bool = ...,
    arm_host: str | os.PathLike[str] | None = ...,
    errors: Literal["raise", "keep"] = ...,
) -> list[Dump]: ...
def check(
    paths: str | os.PathLike[str] | Iterable[str | os.PathLike[str]],
    *,
    limits: str | os.PathLike[str] | Mapping[str, Any] | None,
    jobs: int | None = ...,
    library: str | os.PathLike[str] | None = ...,
    device_root: str | os.PathLike[str] | None = ...,
    sequence: bool = ...,
    arm_host: str | os.PathLike[str] | None = ...,
    full: bool = ...,
    glob: Sequence[str] = ...,
    errors: Literal["raise", "keep"] = ...,
) -> DumpStream: ...
def frame(
    paths: str | os.PathLike[str] | Iterable[str | os.PathLike[str]],
    *,
    limits: str | os.PathLike[str] | Mapping[str, Any] | None = ...,
    **options: Any,
) -> pandas.DataFrame: ...
