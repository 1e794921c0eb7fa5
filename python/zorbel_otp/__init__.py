"""The calibration library's verdicts on camera-module EEPROM dumps, as Python values.

zorbel_otp runs the real calibration library in the emulated camera host, as the
zorbel-otp tool does: one library loaded for each call, each dump judged from the
library's freshly loaded state unless sequence=True, and a 32-bit ARM build under
qemu-arm when library= names one. Every call goes through the tool's own pipeline.

    inspect(source)          a path, bytes, or a list of either: a Dump, or a list
    check(paths, limits=...) an iterator of Dumps checked against a limits file
    frame(paths)             a pandas DataFrame with the columns of check --csv

A Dump holds the published status and error mask, each block's verdict, every
decoded value by its CSV column, the lens-shading and PDAF meshes as numpy arrays,
the PDCCC, the export's bytes, the log lines, the properties set, and to_dict(), the
dump's JSON object as the tool writes it. An unreadable input raises
FileNotFoundError or PermissionError, a bad limits file ValueError naming the key, a
library that does not load LibraryError; a bad dump is a verdict. While the library
runs the interpreter's lock is released: threads judge at once, each with a loaded
copy of the library of its own.
"""

from collections import namedtuple

from ._zorbel_otp import Dump, DumpStream, LibraryError, check, inspect
from ._zorbel_otp import _csv_columns

__all__ = ["BrokenRule", "Dump", "DumpStream", "LibraryError", "check", "frame", "inspect"]

# Shown as the package's own in help() and in tracebacks.
for _name in ("Dump", "DumpStream", "check", "inspect"):
    globals()[_name].__module__ = __name__
del _name

BrokenRule = namedtuple("BrokenRule", "rule value limit text")
BrokenRule.__doc__ = """A rule of the limits file a module broke.

rule: its name ("auto_focus.stroke"); value: what the module had (a number, a text,
a dict, or None when the block was not decoded); limit: what the rule allows (a
dict: {"min", "max"}, {"one_of"}, ...); text: the rule as check's line gives it
("auto_focus.stroke 260 (300..600)")."""


def frame(paths, *, limits=None, **options):
    """The lot as a pandas DataFrame with the columns of check --csv, one row a dump.

    paths and the options are check()'s; without limits the limits and broken_rules
    columns are empty. Values are typed: ids and masks int, ratios float, dates str;
    an input that could not be used is a row with its path and input_error.
    pandas is imported here only.
    """
    import pandas

    rows = [d._csv_row() for d in check(paths, limits=limits, errors="keep", **options)]
    out = pandas.DataFrame(rows, columns=_csv_columns(), dtype=object)
    # Each column keeps its values' type, an empty cell as pandas' missing value: the
    # nullable Int64 for ids and counts, so that an empty cell does not make them floats.
    for name in out.columns:
        first = next((v for v in out[name] if v is not None), None)
        if isinstance(first, bool):
            out[name] = out[name].astype("boolean")
        elif isinstance(first, int):
            out[name] = out[name].astype("Int64")
        elif isinstance(first, float):
            out[name] = out[name].astype("float64")
    return out
