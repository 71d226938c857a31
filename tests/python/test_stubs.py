"""The type stubs name what the module has: every class, property, method and function of one
is in the other, so that an editor shows what is there."""
import ast
import inspect
import pathlib

import pytest

import torvanew
import torvanew._core as core


def stubs():
    tree = ast.parse((pathlib.Path(torvanew.__file__).parent / "__init__.pyi").read_text())
    classes, functions = {}, set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef) and
                                  (not n.name.startswith("_") or n.name == "__init__")}
        elif isinstance(node, ast.FunctionDef):
            functions.add(node.name)
    return classes, functions


def test_stubs_and_module_name_the_same_things():
    classes, functions = stubs()
    module_classes = {n for n, v in vars(core).items() if inspect.isclass(v)}
    module_functions = {n for n, v in vars(core).items() if callable(v) and not inspect.isclass(v)}
    assert set(classes) == module_classes
    assert functions == module_functions
    for name, members in classes.items():
        have = {m for m in dir(getattr(core, name)) if not m.startswith("_")}
        if "__init__" in members:
            members = members - {"__init__"}
        assert members == have, name
    assert set(torvanew.__all__) == module_classes | module_functions | {"__version__"}


def test_stubs_keep_the_argument_names_of_the_functions():
    tree = ast.parse((pathlib.Path(torvanew.__file__).parent / "__init__.pyi").read_text())
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            names = [a.arg for a in node.args.args]
            # pybind11 writes the signature as the first line of the docstring
            first = getattr(core, node.name).__doc__.splitlines()[0]
            assert first.startswith(node.name + "(" + names[0]), first
            for n in names:
                assert n in first, (node.name, n)


def test_the_packages_version_is_the_programs(source):
    """pyproject.toml states the version pip installs; the module has the one CMake builds in."""
    tomllib = pytest.importorskip("tomllib")  # Python 3.11 on
    with open(source / "pyproject.toml", "rb") as f:
        assert tomllib.load(f)["project"]["version"] == torvanew.__version__
