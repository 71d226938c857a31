"""Unit cells refined from indexed powder lines by Cohen's least-squares method.

    import torvanew
    [data] = torvanew.read("examples/TORVA.TVA")
    result = torvanew.refine(data, terms="auto")
    print(result.quote("a"))          # 5.64122(7), as the command line prints it

The numbers are those of the torvanew command line, bit for bit: the module binds the same
library. help(torvanew.refine) lists the modes and options.
"""
from torvanew._core import (
    CellValue,
    DataSet,
    Deletion,
    FtestStep,
    Result,
    Subset,
    Term,
    __version__,
    read,
    refine,
    refine_many,
)

__all__ = ["CellValue", "DataSet", "Deletion", "FtestStep", "Result", "Subset", "Term", "read", "refine",
           "refine_many", "__version__"]
