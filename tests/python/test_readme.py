"""The README's Python example prints what the README says it prints."""
import os
import pathlib
import re
import subprocess
import sys

import torvanew


def blocks(text):
    """The indented blocks of a Markdown text, in order."""
    return [re.sub(r"^    ", "", b, flags=re.M) for b in re.findall(r"(?:^    .*\n)+", text, flags=re.M)]


def test_the_readmes_python_example(source):
    readme = (source / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    found = blocks(section)
    [i] = [i for i, b in enumerate(found) if b.startswith("import torvanew\n")]
    code, want = found[i], found[i + 1]
    assert len(code.splitlines()) == 5
    # The module under test, wherever this run imports it from.
    path = os.pathsep.join([str(pathlib.Path(torvanew.__file__).parents[1])] + sys.path)
    run = subprocess.run([sys.executable, "-c", code], cwd=source, capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=path))
    assert run.returncode == 0, run.stderr
    assert run.stdout == want
