"""The module under test is the build's (PYTHONPATH=<build>/python, as ctest and .ci/run set it),
and the command line it is held to is that build's torvanew (TORVANEW_BIN). Run by hand from the
repository, both default to build/."""
import os
import pathlib
import sys

import pytest

SOURCE = pathlib.Path(os.environ.get("TORVANEW_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BIN = pathlib.Path(os.environ.get("TORVANEW_BIN", SOURCE / "build" / "src" / "run" / "torvanew"))

if "TORVANEW_BIN" not in os.environ and "PYTHONPATH" not in os.environ:
    sys.path.insert(0, str(SOURCE / "build" / "python"))


@pytest.fixture(scope="session")
def source():
    return SOURCE


@pytest.fixture(scope="session")
def torvanew_bin():
    assert BIN.is_file(), f"no torvanew at {BIN}"
    return BIN


@pytest.fixture(scope="session")
def halite(source):
    import torvanew
    [data] = torvanew.read(source / "examples" / "TORVA.TVA")
    return data
